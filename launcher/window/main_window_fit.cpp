#include "launcher/window/main_window_fit.h"

#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"

namespace lumvik::launcher {
namespace {

PixelRect ToPixelRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

HFONT CreateUiFont() {
  return CreateFontW(-static_cast<int>(14 * mainWindow.dpiScale + 0.5f), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

// The scale and minimum size for the monitor; with refont (or a scale that changed) a new
// interface font goes to every control and the old one is deleted.
void ApplyFit(const MonitorMetrics& monitor, bool refont) {
  const float scale = FitLayoutScale(monitor);
  refont = refont || scale != mainWindow.dpiScale;
  mainWindow.dpiScale = scale;
  mainWindow.minimumWindowSize = MinimumWindowSize(scale, monitor);
  if (!refont) return;
  HFONT old = mainWindow.uiFont;
  mainWindow.uiFont = CreateUiFont();
  for (HWND control : mainWindow.controls) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(mainWindow.uiFont), TRUE);
  }
  if (old != nullptr) DeleteObject(old);
}

// The window at `wanted`, kept inside the monitor's work area; nothing moves when it is there.
void PlaceInside(HWND hwnd, const PixelRect& wanted, const MonitorMetrics& monitor) {
  const PixelRect placed = KeepInsideWorkArea(wanted, mainWindow.minimumWindowSize, monitor.work);
  RECT now{};
  GetWindowRect(hwnd, &now);
  if (placed.left == now.left && placed.top == now.top && placed.right == now.right && placed.bottom == now.bottom) {
    return;
  }
  SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.width(), placed.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

MonitorMetrics MonitorMetricsOf(HWND hwnd, UINT dpi, HMONITOR monitor) {
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  MonitorMetrics metrics;
  metrics.dpiScale = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  metrics.frame = {frame.right - frame.left, frame.bottom - frame.top};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    metrics.work = ToPixelRect(info.rcWork);
  } else {
    // No monitor to ask: the primary screen, so the layout is never scaled for nothing.
    metrics.work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return metrics;
}

void FitNewWindowToMonitor(HWND hwnd) {
  ApplyFit(MonitorMetricsOf(hwnd, GetDpiForWindow(hwnd), MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)),
           true);
}

void PlaceNewWindow(HWND hwnd) {
  const MonitorMetrics monitor =
      MonitorMetricsOf(hwnd, GetDpiForWindow(hwnd), MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  const PixelSize size = FirstWindowSize(mainWindow.dpiScale, monitor);
  RECT now{};
  GetWindowRect(hwnd, &now);
  PlaceInside(hwnd, {now.left, now.top, now.left + size.width, now.top + size.height}, monitor);
}

void FitToNewDpi(HWND hwnd, UINT dpi, const RECT& suggested) {
  const MonitorMetrics monitor =
      MonitorMetricsOf(hwnd, dpi, MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
  ApplyFit(monitor, true);
  PlaceInside(hwnd, ToPixelRect(suggested), monitor);
  // The move relayouts only when the device size changed; the scale may have changed in any case.
  LayoutMainControls();
}

void RefitToMonitor(HWND hwnd) {
  const MonitorMetrics monitor =
      MonitorMetricsOf(hwnd, GetDpiForWindow(hwnd), MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  ApplyFit(monitor, false);
  // The system fits a maximized window itself; a minimized one keeps the place it returns to.
  if (!IsIconic(hwnd) && !IsZoomed(hwnd)) {
    RECT now{};
    GetWindowRect(hwnd, &now);
    PlaceInside(hwnd, ToPixelRect(now), monitor);
  }
  LayoutMainControls();
}

}  // namespace lumvik::launcher
