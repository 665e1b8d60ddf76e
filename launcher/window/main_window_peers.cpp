// Forwarding to parts of the window owned elsewhere. Until their owners' functions are wired
// here, the saved-accounts dialog answers "closed".
#include "launcher/window/main_window_peers.h"

#include <commctrl.h>

#include "launcher/window/main_window_paint.h"
#include "launcher/window/owner_buttons.h"

namespace lumvik::launcher {

void PeerPaintMainWindow(HWND hwnd, HDC dc) { PaintMainWindow(hwnd, dc); }

void PeerDrawOwnerButton(const DRAWITEMSTRUCT& item) { DrawOwnerButton(item); }

LRESULT CALLBACK PeerOwnerDrawButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR subclassId, DWORD_PTR data) {
  return OwnerDrawButtonProc(button, message, wParam, lParam, subclassId, data);
}

int PeerOpenAccountsDialog(bool, SavedAccount&) { return 0; }

int PeerRunGameUpdateDialog(bool) { return 1002; }

int PeerRunLauncherUpdateDialog(const LauncherUpdateDialogTexts&) { return 1002; }

}  // namespace lumvik::launcher
