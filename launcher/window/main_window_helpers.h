// Small helpers of the main window that its pages and dialogs share. The core's window calls
// (ShowOperationError, LayoutControls, InvalidateStatusAreas, UpdateMainActionText in
// launcher/core/window_services.h) reach the real window once MainWindowServices() is
// installed, which the window does when it is created.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/core/window_services.h"

namespace lumvik::launcher {

// A logical value in device pixels of the main window: v × dpiScale + 0.5, truncated.
int ScaleToDevice(double value);
// The child control with that id, or null.
HWND ControlWindow(int id);

// A child of the main window with WS_CHILD | WS_VISIBLE | WS_TABSTOP and the extra style, at
// (0, 0) sized 10 × 10, given uiFont and appended to mainWindow.controls.
HWND CreateMainControl(int id, const wchar_t* windowClass, DWORD extraStyle);
// Logical rectangle to device pixels; nothing is moved when layoutCache already holds it.
void PlaceControl(int id, int x, int y, int w, int h);

// Each changes the control only when its state differs.
void SetControlText(HWND control, const std::wstring& text);
void SetControlText(int id, const std::wstring& text);
void EnableControl(int id, bool enable);
void ShowControl(int id, bool show);
std::wstring GetControlText(int id);

void FillCombo(int id, const std::vector<std::wstring>& texts, int selection);
// A valid client of either architecture (x86 first) in folder.
bool HasAnyClient(const std::wstring& folder);
void InvalidateChoiceButtons();

// Every control text in the interface language, the cards, the status line, then the layout.
void ApplyUiLanguage();
// The layout itself (the core reaches it as LayoutControls()).
void LayoutMainControls();
// Text of 106 by the install state and the check result.
void UpdateMainActionTextNow();
void InvalidateStatusAreasNow();
void ShowOperationErrorBox(const std::wstring& message);

// Marks modal UI of the launcher as open while it lives (mainWindow.modalDepth, each nested one
// counted): the automatic prompts and the gates wait until every one has closed.
class ModalUiScope {
 public:
  ModalUiScope();
  ~ModalUiScope();
  ModalUiScope(const ModalUiScope&) = delete;
  ModalUiScope& operator=(const ModalUiScope&) = delete;
};
// MessageBoxW, marked as modal UI while it is shown.
int ModalMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// Home page: clears the settings page and the install-destination mode (no relayout).
void LeaveSettingsPage();

// The window's implementation of the core's window services.
WindowServices& MainWindowServices();

}  // namespace lumvik::launcher
