// The package tool's entry: usage, the checks on the pair before the package library is
// touched, the operation, and the exit code (0 success, 1 an error, 2 any other failure).
#pragma once

#include <string>
#include <vector>

namespace lumvik::pcktool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitNativeFailure = 2;

// args excludes the program name.
int RunTool(const std::vector<std::wstring>& args);

// Standard output and error in binary mode (LF only); a native crash or a failure that escapes
// every handler ends as "LumvikPckTool: unexpected native failure" and exit code 2, never as a
// fault dialog. False (the error line written): a stream could not be put in binary mode, and
// the run ends with kExitError.
bool PrepareProcess();

}  // namespace lumvik::pcktool
