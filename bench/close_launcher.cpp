// The idle benchmark's closer: posts WM_CLOSE to the launcher's main window and waits for its
// process to end, as a player's click on the close box would.
#include <windows.h>

#include <cstdio>

int wmain() {
  HWND window = FindWindowW(L"LumvikGRNativeWindow", nullptr);
  DWORD id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &id);
  HANDLE process = id != 0 ? OpenProcess(SYNCHRONIZE, FALSE, id) : nullptr;
  if (process == nullptr) {
    std::fprintf(stderr, "close_launcher: no launcher window\n");
    return 1;
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended ? 0 : 3;
}
