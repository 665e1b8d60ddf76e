// The Win32 steps that both modal dialogs take alike: their class, their place over the main
// window, and the dark title bar.
#pragma once

#include <windows.h>

namespace lumvik::launcher {

inline constexpr DWORD kDialogStyle = WS_POPUPWINDOW | WS_CLIPCHILDREN | WS_DLGFRAME;
inline constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME;

// Registers the class with the arrow cursor, the owner's class icon and no background brush.
// A class that is already registered is reused (the repeated registration just fails).
void RegisterDialogClass(const wchar_t* name, WNDPROC procedure, HINSTANCE instance, HWND owner);

// The window rectangle of a dialog whose client area is clientWidth × clientHeight units at
// scale: grown by the dialog styles at the owner's DPI, centred on the owner and kept inside the
// work area of the monitor nearest to it (the primary monitor's without an owner).
RECT DialogWindowRect(HWND owner, float clientWidth, float clientHeight, float scale);

// Immersive dark mode on the title bar; nothing happens where the system lacks it.
void UseDarkTitleBar(HWND window);

// The owner disabled while a modal dialog runs over it. Release (or the end of the object)
// enables and activates it again only when it was enabled before: a modal UI that still runs
// beneath the dialog (the folder picker, a message box) keeps its owner disabled.
class DisabledOwner {
 public:
  explicit DisabledOwner(HWND owner);
  ~DisabledOwner() { Release(); }
  DisabledOwner(const DisabledOwner&) = delete;
  DisabledOwner& operator=(const DisabledOwner&) = delete;
  void Release();

 private:
  HWND owner_;
  bool wasDisabled_;
};

}  // namespace lumvik::launcher
