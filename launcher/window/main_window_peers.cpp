// Forwarding to parts of the window owned elsewhere. Until their owners' functions are wired
// here, painting fills the background only. The dialogs are wired.
#include "launcher/window/main_window_peers.h"

#include <commctrl.h>

#include "launcher/window/accounts_dialog.h"
#include "launcher/window/update_dialog.h"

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

int PeerOpenAccountsDialog(bool playMode, SavedAccount& chosen) { return OpenAccountsDialog(playMode, chosen); }

int PeerRunGameUpdateDialog(bool beforePlay) { return RunGameUpdateDialog(beforePlay); }

int PeerRunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts) { return RunLauncherUpdateDialog(texts); }

}  // namespace lumvik::launcher
