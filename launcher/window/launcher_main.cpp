// LumvikGRLauncher.exe: the launcher window program.
#include <windows.h>

#include "common/fault_line.h"
#include "launcher/window/launcher_entry.h"

// Armed before every other static object: no fault ends the launcher without a line on standard
// error (the exit code stays the exception's).
__attribute__((init_priority(101))) static const lumvik::FaultLineAtStart faultLine(
    {"LumvikGRLauncher: falha interna: exceção", true, lumvik::kExitWithExceptionCode});

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return lumvik::launcher::RunLauncher(instance, showCommand);
}
