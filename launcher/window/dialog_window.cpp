/*
 * Shared Win32 setup for the modal dialogs: class registration, the outer window rectangle, the
 * dark title bar, and a guard that keeps the owner disabled. DialogWindowRect scales the logical
 * client size to pixels, grows it by the dialog styles at the owner's DPI, then hands pixel
 * rectangles to CentreInWorkArea for placement.
 */
#include "launcher/window/dialog_window.h"

#include <dwmapi.h>

#include "launcher/window/dialog_geometry.h"

namespace lumvik::launcher {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, which the MinGW headers do not name.
constexpr DWORD kUseImmersiveDarkMode = 20;

PixelRect ToPixelRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

DisabledOwner::DisabledOwner(HWND owner)
    : owner_(owner), wasDisabled_(owner != nullptr && EnableWindow(owner, FALSE) != FALSE) {}

void DisabledOwner::Release() {
  if (owner_ == nullptr) return;
  if (!wasDisabled_) {
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
  }
  // Clearing owner_ makes any later Release, including the destructor's, do nothing.
  owner_ = nullptr;
}

void RegisterDialogClass(const wchar_t* name, WNDPROC procedure, HINSTANCE instance, HWND owner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // GCLP_HICON reads the owner's class icon, so the dialog class carries the same icon.
  if (owner != nullptr) wc.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICON));
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

RECT DialogWindowRect(HWND owner, float clientWidth, float clientHeight, float scale) {
  RECT frame{0, 0, ScaleToPixels(clientWidth, scale), ScaleToPixels(clientHeight, scale)};
  const UINT dpi = owner != nullptr ? GetDpiForWindow(owner) : GetDpiForSystem();
  // Example: 640 × 352 units at a scale of 1.5 give a 960 × 528 client area, and the frame and
  // caption at that DPI are added around it.
  AdjustWindowRectExForDpi(&frame, kDialogStyle, FALSE, kDialogExStyle, dpi);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;

  RECT ownerRect{};
  // Without an owner, or when its rectangle cannot be read, the dialog is centred on the primary
  // screen's size instead.
  if (owner == nullptr || !GetWindowRect(owner, &ownerRect)) {
    ownerRect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  HMONITOR nearest = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                      : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // If the monitor information cannot be read, the owner's rectangle is used as the work area.
  if (!GetMonitorInfoW(nearest, &monitor)) monitor.rcWork = ownerRect;
  int x = 0, y = 0;
  CentreInWorkArea(ToPixelRect(ownerRect), width, height, ToPixelRect(monitor.rcWork), x, y);
  return {x, y, x + width, y + height};
}

void UseDarkTitleBar(HWND window) {
  const BOOL on = TRUE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &on, sizeof on);
}

}  // namespace lumvik::launcher
