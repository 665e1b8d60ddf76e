// Forwarding to parts of the window owned elsewhere. Until their owners' functions are wired
// here, painting fills the background only and the saved-accounts dialog answers "closed".
#include "launcher/window/main_window_peers.h"

#include <commctrl.h>

namespace lumvik::launcher {

void PeerPaintMainWindow(HWND hwnd, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  HBRUSH background = CreateSolidBrush(RGB(0x14, 0x17, 0x1D));
  FillRect(dc, &client, background);
  DeleteObject(background);
}

void PeerDrawOwnerButton(const DRAWITEMSTRUCT& item) {
  HBRUSH face = CreateSolidBrush(RGB(0x23, 0x2A, 0x35));
  FillRect(item.hDC, &item.rcItem, face);
  DeleteObject(face);
}

LRESULT CALLBACK PeerOwnerDrawButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR) {
  return DefSubclassProc(button, message, wParam, lParam);
}

int PeerOpenAccountsDialog(bool, SavedAccount&) { return 0; }

int PeerRunGameUpdateDialog(bool) { return 1002; }

int PeerRunLauncherUpdateDialog(const LauncherUpdateDialogTexts&) { return 1002; }

}  // namespace lumvik::launcher
