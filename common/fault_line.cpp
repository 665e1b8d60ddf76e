/*
 * Ends the process with one line on standard error when a fault, std::terminate or abort() would
 * otherwise end it silently. EndOnFaultsWithLine copies the caller's FaultLine into a file-wide
 * slot and installs three handlers that all reach EndWith. EndWith builds the line by hand,
 * appends the hex code when asked, writes it with WriteFile and terminates.
 */
#include "common/fault_line.h"

#include <csignal>
#include <exception>
#include <string>

namespace lumvik {
namespace {

// The default armed line lets a fault before any arming still print "fault 0x..." and exit with
// the exception code.
FaultLine armed{"fault", true, kExitWithExceptionCode};

[[noreturn]] void EndWith(DWORD exceptionCode, UINT exitCodeOfItsOwn) {
  // Put together by hand: the C run-time's formatting may be what failed.
  char line[400];
  std::size_t n = 0;
  // Copying stops 12 bytes short so that " 0x", eight hex digits and the terminating zero always
  // fit.
  for (const char* c = armed.text; *c && n < sizeof line - 12; ++c) line[n++] = *c;
  if (armed.withCode) {
    line[n++] = ' ';
    line[n++] = '0';
    line[n++] = 'x';
    for (int shift = 28; shift >= 0; shift -= 4) line[n++] = "0123456789ABCDEF"[(exceptionCode >> shift) & 0xF];
  }
  line[n] = '\0';
  WriteStandardErrorLine(line);
  // For abort() the exception code printed is kAbortCode, but the exit code is 3 unless the armed
  // line fixes its own.
  const UINT code = armed.exitCode == kExitWithExceptionCode ? exitCodeOfItsOwn : static_cast<UINT>(armed.exitCode);
  TerminateProcess(GetCurrentProcess(), code);
  // ExitProcess only runs if TerminateProcess returns, which keeps the function from falling
  // through its [[noreturn]].
  ExitProcess(code);
}

LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* info) {
  // With no exception record the line reads code 0x00000000.
  EndWithFaultLine(info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0);
}

// abort() says nothing under this run-time and ends with 3: it gets the line, and keeps its 3
// where the exit code would otherwise be the exception's.
void OnAbort(int) { EndWith(kAbortCode, 3); }

}  // namespace

void EndProcessAtOnce(UINT exitCode) {
  TerminateProcess(GetCurrentProcess(), exitCode);
  WriteStandardErrorLine("fault seam: the process outlived its own termination, error " +
                         std::to_string(GetLastError()));
  for (;;) {
    Sleep(100);
    TerminateProcess(GetCurrentProcess(), exitCode);
  }
}

void WriteStandardErrorLine(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  char line[512];
  // Texts longer than 511 bytes are cut, leaving room for the line feed that is always added.
  const std::size_t n = text.size() < sizeof line - 1 ? text.size() : sizeof line - 1;
  for (std::size_t i = 0; i < n; ++i) line[i] = text[i];
  line[n] = '\n';
  DWORD wrote = 0;
  WriteFile(err, line, static_cast<DWORD>(n + 1), &wrote, nullptr);
}

void EndOnFaultsWithLine(const FaultLine& fault) {
  // Only the text pointer is copied, so the caller's text must live as long as the process.
  armed = fault;
  SetUnhandledExceptionFilter(OnUnhandledFault);
  std::set_terminate([] { EndWithFaultLine(kTerminateCode); });
  std::signal(SIGABRT, OnAbort);
}

void EndWithFaultLine(DWORD exceptionCode) { EndWith(exceptionCode, exceptionCode); }

}  // namespace lumvik
