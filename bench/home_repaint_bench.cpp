// A full repaint of the launcher's home page, timed against a plain GDI+ fill of the same client
// area, at 100 % and 150 %, in one process. The real main window is created hidden in test mode
// (no check timers) with the guide cards; each pass paints into one off-screen DIB of the
// client's size: the window's own painting alone, then the page as shown (the painting and
// every visible control printed at its place), and the reference: a GDI+ graphics object on
// that DIB filling the whole client with one solid colour.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "bench/figures.h"
#include "launcher/core/startup_state.h"
#include "launcher/window/gdiplus_session.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_paint.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/offscreen_canvas.h"

namespace {

using namespace lumvik::launcher;
using lumvik::bench::Figure;
using lumvik::bench::Now;

constexpr int kRounds = 10;

[[noreturn]] void Die(const char* what) { lumvik::bench::Die("home_repaint_bench", what); }

void PrintVisibleControls(HWND hwnd, HDC dc) {
  HWND top = GetWindow(hwnd, GW_CHILD);
  for (HWND child = top ? GetWindow(top, GW_HWNDLAST) : nullptr; child;
       child = GetWindow(child, GW_HWNDPREV)) {
    if (!(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE)) continue;
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    ScreenToClient(hwnd, &origin);
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  }
  SetViewportOrgEx(dc, 0, 0, nullptr);
}

template <class Paint>
double MillisecondsPerRound(Paint paint) {
  paint();  // warm-up: fonts and glyph caches
  const double start = Now();
  for (int i = 0; i < kRounds; ++i) paint();
  GdiFlush();
  return (Now() - start) * 1000.0 / kRounds;
}

void Measure(HWND hwnd, float scale) {
  const UINT dpi = static_cast<UINT>(96 * scale);
  RECT frame{0, 0, static_cast<LONG>(1200 * scale + 0.5f), static_cast<LONG>(810 * scale + 0.5f)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  OffsetRect(&frame, -frame.left, -frame.top);
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
  if (mainWindow.dpiScale != scale) Die("the window did not take the scale");
  RECT client{};
  GetClientRect(hwnd, &client);
  OffscreenCanvas canvas(client.right, client.bottom);
  if (!canvas.ok()) Die("no off-screen canvas");
  HDC dc = canvas.hdc();

  const double painting = MillisecondsPerRound([&] { PaintMainWindow(hwnd, dc); });
  const double page = MillisecondsPerRound([&] {
    PaintMainWindow(hwnd, dc);
    PrintVisibleControls(hwnd, dc);
  });
  const double fill = MillisecondsPerRound([&] {
    Gdiplus::Graphics g(dc);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(0xFF14171D)};
    g.FillRectangle(&brush, 0, 0, client.right, client.bottom);
  });
  const int percent = static_cast<int>(scale * 100 + 0.5f);
  char name[64];
  std::snprintf(name, sizeof name, "client_pixels_%d", percent);
  Figure(name, static_cast<double>(client.right) * client.bottom);
  std::snprintf(name, sizeof name, "painting_ms_%d", percent);
  Figure(name, painting);
  std::snprintf(name, sizeof name, "page_ms_%d", percent);
  Figure(name, page);
  std::snprintf(name, sizeof name, "fill_ms_%d", percent);
  Figure(name, fill);
}

}  // namespace

int wmain() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  GdiplusSession gdiplus;
  if (!gdiplus.ok()) Die("GDI+ did not start");
  startup.interactive = false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  mainWindow.instance = instance;
  if (!RegisterMainWindowClass(instance)) Die("no window class");
  HWND hwnd = CreateMainWindow(instance);
  if (!hwnd) Die("no main window");
  if (!mainWindow.bannerImage || !mainWindow.largeLogo) Die("images missing");
  Measure(hwnd, 1.0f);
  Measure(hwnd, 1.5f);
  DestroyWindow(hwnd);
  ReleaseMainWindowResources();
  return 0;
}
