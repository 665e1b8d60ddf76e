// The last word of a program that fails outside its own reporting: a native fault or a call of
// std::terminate ends the process with one line on standard error, so that no end is silent.
// The same holds for abort(), which this run-time ends silently with 3.
// A program arms it before anything else runs (FaultLineAtStart in its main file), so even a
// fault before it has set up its output names its cause.
#pragma once

#include <windows.h>

#include <string_view>

namespace lumvik {

struct FaultLine {
  const char* text;   // "<program>: <what>"
  bool withCode;      // followed by " 0x<exception code>" (std::terminate gives 0xE0000001,
                      // abort() 0x40000015)
  int exitCode;       // kExitWithExceptionCode: the exception code, as an unhandled fault gives
};
inline constexpr int kExitWithExceptionCode = -1;
inline constexpr DWORD kTerminateCode = 0xE0000001;
inline constexpr DWORD kAbortCode = 0x40000015;  // STATUS_FATAL_APP_EXIT, as Windows' own run-time reports abort()

// Writes text and a line feed to standard error with WriteFile alone (the C run-time may be in
// any state); nothing when the process has no standard error.
void WriteStandardErrorLine(std::string_view text);

// From now on faults, std::terminate and abort() end the process as fault says.
void EndOnFaultsWithLine(const FaultLine& fault);

// Writes the armed line for this exception code and ends the process with its exit code (a
// program's own crash filter calls it once it has said what it could on its own output).
[[noreturn]] void EndWithFaultLine(DWORD exceptionCode);

// Ends the process at once, as a power cut would: nothing more of the program runs. The fault
// seams of test builds kill with it. Should the system's call come back, that is said on standard
// error and the call made again, so a run that was meant to die never waits for ever instead.
[[noreturn]] void EndProcessAtOnce(UINT exitCode);

// A static object that arms the line before every other static object of the program is made.
struct FaultLineAtStart {
  explicit FaultLineAtStart(const FaultLine& fault) { EndOnFaultsWithLine(fault); }
};

}  // namespace lumvik
