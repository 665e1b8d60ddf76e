// The main window's whole client area, painted in one double-buffered pass (WM_PAINT).
#pragma once

#include <windows.h>

namespace lumvik::launcher {

void PaintMainWindow(HWND window, HDC dc);

}  // namespace lumvik::launcher
