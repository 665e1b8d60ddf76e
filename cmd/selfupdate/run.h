// The self-updater's entry: the command line, the root and cache folder, the run's deadline,
// the mode, and the one ERROR line (with apply-error.txt and the rescue box) on failure.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cmd/selfupdate/report.h"
#include "common/error.h"

namespace lumvik::selfupdate {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The path of a module's file (nullptr: this program's) from a buffer of capacity characters;
// an error when the system gives none, or only the part that fitted.
Result<std::string> ModulePath(HMODULE module, DWORD capacity = 32768);

// arguments: without the program name. self: this program's executable path, or why it is not
// known (every mode but version then fails with that error).
int Main(const std::vector<std::string>& arguments, const Result<std::string>& self, Report& report,
         HANDLE errorOutput);

}  // namespace lumvik::selfupdate
