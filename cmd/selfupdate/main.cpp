// LumvikGRSelfUpdate.exe (and, under a second name, LumvikGRLauncherRecovery.exe): the
// windowless program that checks, downloads, applies and rescues launcher releases.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/selfupdate/report.h"
#include "cmd/selfupdate/run.h"
#include "common/fault_line.h"
#include "common/text.h"

namespace {

// Armed before every other static object: no fault ends the program without a line on
// standard error (the exit code stays the exception's).
__attribute__((init_priority(101))) const lumvik::FaultLineAtStart faultLine(
    {"LumvikGRSelfUpdate: internal failure: exception", true, lumvik::kExitWithExceptionCode});

// Handles this process inherited must not reach the installer it starts.
void keepStandardHandlesPrivate() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  keepStandardHandlesPrivate();
  // The C run-time's split of the command line, made before wWinMain: the launcher quotes each
  // argument so that it and the shell's CommandLineToArgvW read the same words, and the shell
  // is not loaded at start (see CMakeLists.txt).
  std::vector<std::string> arguments;
  for (int i = 1; __wargv && i < __argc; ++i) arguments.push_back(lumvik::WideToUtf8(__wargv[i]));
  lumvik::selfupdate::Report report;
  return lumvik::selfupdate::Main(arguments, lumvik::selfupdate::ModulePath(nullptr), report,
                                  GetStdHandle(STD_ERROR_HANDLE));
}
