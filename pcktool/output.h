// What the package tool writes for its caller: PCKPROGRESS lines (throttled to one per phase
// every 150 ms, except done 0 and done = total), one closing JSON line, LF line ends only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace lumvik::pcktool {

class ProgressPrinter {
 public:
  using Clock = std::function<std::uint64_t()>;
  // Ticks from GetTickCount64 unless a clock is given.
  explicit ProgressPrinter(std::FILE* out, Clock clock = {});

  void SetEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  void Print(const char* phase, std::uint64_t done, std::uint64_t total);

 private:
  std::FILE* out_;
  Clock clock_;
  bool enabled_ = false;
  bool printedAny_ = false;
  std::string lastPhase_;
  std::uint64_t lastTick_ = 0;
};

// The process-wide printer on standard output.
ProgressPrinter& Progress();
inline void PrintPackProgress(const char* phase, std::uint64_t done, std::uint64_t total) {
  Progress().Print(phase, done, total);
}

struct ApplyResult {
  std::uint64_t files = 0, added = 0, replaced = 0, unchanged = 0;
  bool compacted = false;
  std::uint64_t verifiedBytes = 0;
};
std::string ApplyResultLine(const ApplyResult& r);
std::string VerifyResultLine(std::uint64_t files, std::uint64_t verifiedBytes);
std::string ExtractResultLine(std::uint64_t bytes);

// Writes a line to standard output and flushes it.
void WriteResultLine(const std::string& line);

}  // namespace lumvik::pcktool
