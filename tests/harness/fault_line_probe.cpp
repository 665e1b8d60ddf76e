// A program armed with the fault line the way the suite's programs are, that fails as its
// argument asks:
//   static-crash             an access violation in a static object made after the arming, before main
//   other-file-static-crash  the same in a static object of another source file, one that the
//                            start-up makes before this file's objects of the default priority
//   terminate                std::terminate in main
//   abort                    abort() in main
//   clean                    says "clean" and ends with 0
// or starts another program with a hostile set of standard handles:
//   no-stdout <program> [arguments]   without standard output (standard error is ours), and
//                                     ends with the program's exit code
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "common/fault_line.h"
#include "tests/harness/fault_line_probe_asked.h"

namespace {

__attribute__((init_priority(101))) const lumvik::FaultLineAtStart faultLine(
    {"fault_line_probe: failed", true, 9});

const int early = [] {
  if (ProbeAsked(L"static-crash")) *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}();

std::wstring Quoted(const wchar_t* argument) { return L"\"" + std::wstring(argument) + L"\""; }

int StartWithoutStandardOutput(int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = 2; i < argc; ++i) line += (i > 2 ? L" " : L"") + Quoted(argv[i]);
  HANDLE error = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error, 0,
                       TRUE, DUPLICATE_SAME_ACCESS)) {
    return 100;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error;  // input and output stay null
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    return 101;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 102;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 2 && std::wstring(argv[1]) == L"no-stdout") return StartWithoutStandardOutput(argc, argv);
  if (ProbeAsked(L"terminate")) std::terminate();
  if (ProbeAsked(L"abort")) std::abort();
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "clean\n", 6, &wrote, nullptr);
  return early;
}
