// A program armed with the fault line the way the suite's programs are, that fails as its
// argument asks:
//   static-crash   an access violation in a static object made after the arming, before main
//   terminate      std::terminate in main
//   clean          says "clean" and ends with 0
#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <string>

#include "common/fault_line.h"

namespace {

__attribute__((init_priority(101))) const lumvik::FaultLineAtStart faultLine(
    {"fault_line_probe: failed", true, 9});

bool Asked(const wchar_t* what) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  return argc > 1 && std::wstring(argv[1]) == what;
}

const int early = [] {
  if (Asked(L"static-crash")) *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}();

}  // namespace

int wmain(int, wchar_t**) {
  if (Asked(L"terminate")) std::terminate();
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "clean\n", 6, &wrote, nullptr);
  return early;
}
