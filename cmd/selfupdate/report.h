// Report lines on standard output: UTF-8, fields separated by one TAB, one LF at the end,
// each line one WriteFile so a reader never sees half a line.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lumvik::selfupdate {

class Report {
 public:
  Report();  // the process's standard output (none: lines go nowhere, the first said on stderr)
  explicit Report(HANDLE out) : out_(out) {}

  void Line(std::string_view kind, std::initializer_list<std::string_view> fields);
  void Raw(std::string_view bytes);

 private:
  HANDLE out_;
  bool failed_ = false;
};

// SELFPROGRESS lines at most every 250 ms, the first and the final one (received == expected)
// always.
class ProgressPrinter {
 public:
  explicit ProgressPrinter(Report& report) : report_(report) {}
  void operator()(std::int64_t received, std::int64_t expected, std::int64_t rate);

 private:
  Report& report_;
  bool printed_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace lumvik::selfupdate
