/*
 * Holds the one main-window state and the helpers that the rest of the window uses to create,
 * place, label, enable and show its child controls by id. Each id-based helper finds its control
 * through ControlWindow, so it does nothing while the window handle is null. The setters compare
 * against the control's current state and touch the control only when something changes.
 * PlaceControl keeps a cache of the last device rectangle per id for the same reason, so a
 * repeated layout moves nothing. ModalUiScope counts open modal UI in modalDepth, and
 * ModalMessageBox wraps every message box in one.
 */
#include "launcher/window/main_window_state.h"

#include <commctrl.h>

#include "launcher/core/client_folder.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {

MainWindowState mainWindow;

// Rounds half up for non-negative values: 303 at scale 1.5 is 454.5, plus 0.5 gives 455.
int ScaleToDevice(double value) { return static_cast<int>(value * mainWindow.dpiScale + 0.5); }

HWND ControlWindow(int id) {
  return mainWindow.hwnd != nullptr ? GetDlgItem(mainWindow.hwnd, id) : nullptr;
}

// The control starts at 10x10 at the origin until PlaceControl moves it. On failure it is neither
// given the font nor recorded in controls.
HWND CreateMainControl(int id, const wchar_t* windowClass, DWORD extraStyle) {
  HWND control = CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | extraStyle,
                                 0, 0, 10, 10, mainWindow.hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), mainWindow.instance,
                                 nullptr);
  if (control == nullptr) return nullptr;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(mainWindow.uiFont), TRUE);
  mainWindow.controls.push_back(control);
  return control;
}

void PlaceControl(int id, int x, int y, int w, int h) {
  // The RECT fields carry x, y, width and height, not right and bottom.
  RECT device{ScaleToDevice(x), ScaleToDevice(y), ScaleToDevice(w), ScaleToDevice(h)};
  auto cached = mainWindow.layoutCache.find(id);
  // An unchanged rectangle skips SetWindowPos, so a second layout sends no move.
  if (cached != mainWindow.layoutCache.end() && EqualRect(&cached->second, &device)) return;
  mainWindow.layoutCache[id] = device;
  // The cache holds x, y, width and height, as given to the move.
  SetWindowPos(ControlWindow(id), nullptr, device.left, device.top, device.right, device.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

std::wstring WindowText(HWND control) {
  int length = GetWindowTextLengthW(control);
  // Room for the terminator. A failed read trims the result to an empty string.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace

std::wstring GetControlText(int id) {
  HWND control = ControlWindow(id);
  return control != nullptr ? WindowText(control) : std::wstring();
}

void SetControlText(HWND control, const std::wstring& text) {
  // Equal text skips SetWindowTextW, so a repeated update causes no repaint.
  if (control != nullptr && WindowText(control) != text) SetWindowTextW(control, text.c_str());
}

void SetControlText(int id, const std::wstring& text) { SetControlText(ControlWindow(id), text); }

void EnableControl(int id, bool enable) {
  HWND control = ControlWindow(id);
  if (control != nullptr && (IsWindowEnabled(control) != FALSE) != enable) EnableWindow(control, enable);
}

void ShowControl(int id, bool show) {
  HWND control = ControlWindow(id);
  if (control == nullptr) return;
  // Reads the style bit rather than IsWindowVisible, so a control counts as shown even while the
  // main window is hidden.
  bool shown = (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != show) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void FillCombo(int id, const std::vector<std::wstring>& texts, int selection) {
  HWND combo = ControlWindow(id);
  if (combo == nullptr) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::wstring& text : texts) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Works on a copy, so the global root and architecture stay untouched. It succeeds if either the
// x86 or the x64 client validates.
bool HasAnyClient(const std::wstring& folder) {
  LauncherSettings copy = launcherSettings;
  copy.root = folder;
  std::wstring error;
  copy.architecture = L"x86";
  if (ValidateInstallation(copy, error)) return true;
  copy.architecture = L"x64";
  return ValidateInstallation(copy, error);
}

void InvalidateChoiceButtons() {
  // Walks the id range 119 to 126, which also repaints ids 122 and 123. Ids with no control are
  // skipped.
  for (int id = IDC_UI_LANG_PT; id <= IDC_GAME_LANG_ES; ++id) {
    HWND control = ControlWindow(id);
    if (control != nullptr) InvalidateRect(control, nullptr, FALSE);
  }
}

void InvalidateStatusAreasNow() {
  if (mainWindow.hwnd == nullptr) return;
  const int w = mainWindow.clientWidth;
  const int h = mainWindow.clientHeight;
  // The panel spans logical x from w-366 to w-24 and y from 170 to 470. At w 1200 that is 834 to
  // 1176.
  RECT panel{ScaleToDevice(w - 366), ScaleToDevice(170), ScaleToDevice(w - 24), ScaleToDevice(470)};
  RECT footer{ScaleToDevice(0), ScaleToDevice(h - 74), ScaleToDevice(w), ScaleToDevice(h)};
  InvalidateRect(mainWindow.hwnd, &panel, FALSE);
  InvalidateRect(mainWindow.hwnd, &footer, FALSE);
}

// Nested scopes each add one, so modalOpen stays true until the outermost scope closes.
ModalUiScope::ModalUiScope() { ++mainWindow.modalDepth; }
ModalUiScope::~ModalUiScope() { --mainWindow.modalDepth; }

int ModalMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  ModalUiScope box;
  return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

void ShowOperationErrorBox(const std::wstring& message) {
  ModalMessageBox(mainWindow.hwnd, message, UiText(L"operationError"), MB_OK | MB_ICONWARNING);
}

void LeaveSettingsPage() {
  mainWindow.settingsPage = false;
  mainWindow.installDestinationMode = false;
}

}  // namespace lumvik::launcher
