#include "launcher/window/main_window_paint.h"

namespace lumvik::launcher {

void PaintMainWindow(HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH background = CreateSolidBrush(RGB(0x14, 0x17, 0x1D));
  FillRect(dc, &client, background);
  DeleteObject(background);
}

}  // namespace lumvik::launcher
