// What a finished check run of the worker means: its output and exit code turned into one of
// the check results. Pure, so every row of the outcome table is tested without a process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik::launcher {

struct CheckOutcome {
  bool counted = false;           // a CHECK line with exit code 0 was seen
  std::wstring result;            // "upToDate", "newerLocal", "updateFound", "versionAvailable"
  std::wstring availableVersion;  // field 1 of the last counting line
  bool updateAvailable = false;
};

// Output split at LF, each line read as UTF-8 (invalid bytes replaced) and cut at TAB; a line
// counts when it has 3 fields or more, field 0 is exactly "CHECK" and the exit code is 0. The
// last counting line decides. Without one, counted is false and the rest is empty.
CheckOutcome ReadCheckOutcome(std::string_view output, std::uint32_t exitCode);

}  // namespace lumvik::launcher
