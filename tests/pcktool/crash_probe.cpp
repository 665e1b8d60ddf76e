// Test helper: the package tool's process set-up followed by a deliberate native crash
// ("access-violation") or a failure that escapes every handler ("terminate").
#include <cstring>
#include <exception>

#include "pcktool/tool.h"

int wmain(int argc, wchar_t** argv) {
  if (!lumvik::pcktool::PrepareProcess()) return 1;
  if (argc > 1 && std::wcscmp(argv[1], L"terminate") == 0) std::terminate();
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
