// The self-updater's entry: the command line, the root and cache folder, the run's deadline,
// the mode, and the one ERROR line (with apply-error.txt and the rescue box) on failure.
#pragma once

#include <string>
#include <vector>

#include "cmd/selfupdate/report.h"

namespace lumvik::selfupdate {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// arguments: without the program name. self: this program's executable path.
int Main(const std::vector<std::string>& arguments, const std::string& self, Report& report,
         HANDLE errorOutput);

}  // namespace lumvik::selfupdate
