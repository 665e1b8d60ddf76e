// What the refine test's parts share: the three interface languages, clicks as sent messages,
// the dialog guard, and where the pictures go.
#pragma once

#include <windows.h>

#include <string>

#include "launcher/core/path_helpers.h"

namespace lumvik::launcher::refine {

inline constexpr const wchar_t* kLanguages[] = {L"pt", L"en", L"es"};

// A click as the control's owner receives it: its id and its window. Sent, so it is handled
// before the next step.
inline void Click(HWND owner, int id) {
  SendMessageW(owner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(owner, id)));
}

// The style bit, not IsWindowVisible: the main window is hidden in test mode.
inline bool HasVisibleStyle(HWND window) {
  return window != nullptr && (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// A test dialog that is destroyed, when it still exists, as the guard goes. Declared after the
// model or state the dialog points to, so the dialog always goes first: a dialog left alive
// would write into that state once the main window takes it down.
class ScopedDialog {
 public:
  explicit ScopedDialog(HWND dialog) : dialog_(dialog) {}
  ~ScopedDialog() {
    if (dialog_ != nullptr && IsWindow(dialog_)) DestroyWindow(dialog_);
  }
  ScopedDialog(const ScopedDialog&) = delete;
  ScopedDialog& operator=(const ScopedDialog&) = delete;
  HWND get() const { return dialog_; }
  explicit operator bool() const { return dialog_ != nullptr; }

 private:
  HWND dialog_;
};

// "<folder of the configuration file>\<name>".
inline std::wstring PicturePath(const std::wstring& configPath, const std::wstring& name) {
  return JoinPath(ParentFolder(configPath), name);
}

}  // namespace lumvik::launcher::refine
