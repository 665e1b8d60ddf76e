// The modal update dialog ("LumvikUpdateDialog"): one painted window with two owner-drawn
// buttons for every update question of the launcher. Callers mark the dialog as modal UI
// around RunUpdateDialog themselves.
#pragma once

#include <windows.h>

#include "launcher/core/self_update_texts.h"
#include "launcher/window/update_dialog_model.h"

namespace lumvik::launcher {

// Registers the class, sizes the window by the main window's DPI and centres it on the main
// window inside the nearest work area. The window is not yet shown; null on failure.
HWND CreateUpdateDialogWindow(UpdateDialogModel& model);
LRESULT CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void PaintUpdateDialog(HWND dialog, HDC dc, const UpdateDialogModel& model);
// Shows the dialog over the disabled main window until a button, Esc, Enter or closing ends
// it; a WM_QUIT taken out meanwhile ends it too and is posted again. 1001 or 1002.
int RunUpdateDialog(UpdateDialogModel& model);
// The game-update prompt: before play, or a new update found by the background check.
int RunGameUpdateDialog(bool beforePlay);
// A model (not yet done, answer "no") with the texts the launcher's self-update control built.
UpdateDialogModel LauncherUpdateDialogModel(const LauncherUpdateDialogTexts& texts);
// The launcher-update prompt with the texts the launcher's self-update control built.
int RunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts);

}  // namespace lumvik::launcher
