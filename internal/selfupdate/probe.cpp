// A second process for the primitives' tests:
//   probe hold <path> <share: none|all> <ms>   opens the file (creating it), says "ready", waits
//   probe sleep <ms>                           says "ready", waits
#include <windows.h>

#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::wstring mode = argv[1];
  UINT ms = 0;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (mode == L"hold" && argc == 5) {
    DWORD share = std::wstring(argv[3]) == L"all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
    ms = static_cast<UINT>(_wtoi(argv[4]));
  } else if (mode == L"sleep") {
    ms = static_cast<UINT>(_wtoi(argv[2]));
  } else {
    return 2;
  }
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &wrote, nullptr);
  Sleep(ms);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
