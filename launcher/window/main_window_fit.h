// The main window on its monitor: the layout's scale, its minimum size and the window's place
// follow the monitor's DPI and work area (window_fit.h) when the window is created and after a
// DPI change, a display change and a work-area change, so the whole window stays on screen.
#pragma once

#include <windows.h>

#include "launcher/window/window_fit.h"

namespace lumvik::launcher {

// The DPI scale, the frame of this window at dpi, and the work area of the monitor.
MonitorMetrics MonitorMetricsOf(HWND hwnd, UINT dpi, HMONITOR monitor);

// WM_CREATE: the layout scale and the minimum size for the monitor the window opens on, and
// the interface font at that scale.
void FitNewWindowToMonitor(HWND hwnd);
// After creation: the first size at the layout scale, the window moved inside the work area.
void PlaceNewWindow(HWND hwnd);
// WM_DPICHANGED: the new DPI on the monitor of the suggested rectangle; the window takes that
// rectangle, kept inside the monitor's work area.
void FitToNewDpi(HWND hwnd, UINT dpi, const RECT& suggested);
// WM_DISPLAYCHANGE, and WM_SETTINGCHANGE for the work area: the scale again for the monitor the
// window is on, and a normal (not minimized or maximized) window kept inside its work area.
void RefitToMonitor(HWND hwnd);

}  // namespace lumvik::launcher
