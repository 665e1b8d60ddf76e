// LumvikGRUpdateWorker.exe: the console program the launcher starts for every check,
// inspection, verification, installation or update of one game installation.
#include <windows.h>

#include <string>
#include <vector>

#include "cmd/worker/protocol.h"
#include "cmd/worker/run.h"
#include "common/context.h"
#include "common/fault_line.h"
#include "common/format.h"
#include "common/text.h"

namespace {

// Armed before every other static object: a fault before the report lines are set up still
// ends with a line on standard error.
__attribute__((init_priority(101))) const lumvik::FaultLineAtStart faultLine(
    {"LumvikGRUpdateWorker: falha interna do trabalhador: exceção", true, lumvik::worker::kExitFailure});

lumvik::CancelFunc g_interrupt;

BOOL WINAPI onConsoleControl(DWORD) {
  g_interrupt();  // the run ends at its next cancellation test
  return TRUE;
}

// A native crash still ends as one ERROR line and exit code 1, never a debugger dialog; the
// same words go to standard error, for a crash before the report lines or while they fail.
LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  using namespace lumvik::worker;
  DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  if (Protocol* p = activeProtocol(); p && p->tryLock()) {
    p->lineLocked("ERROR", {lumvik::Sprintf("falha interna do trabalhador: exceção 0x%08X", code)});
    p->unlock();
  }
  lumvik::EndWithFaultLine(code);
}

// Handles this process inherited must not reach the children it starts.
void keepStandardHandlesPrivate() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(onCrash);
  keepStandardHandlesPrivate();

  auto [processCtx, interrupt] = lumvik::WithCancelCause(lumvik::Context());
  g_interrupt = interrupt;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(lumvik::WideToUtf8(argv[i]));
  lumvik::worker::StdoutOutput out;
  int code = lumvik::worker::run(processCtx, arguments, out);
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  return code;
}
