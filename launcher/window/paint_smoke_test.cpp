#include "launcher/window/paint_smoke_test.h"

#include <windows.h>

#include "launcher/core/launcher_settings.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"

namespace lumvik::launcher {

namespace {

constexpr int kIdlePollTicks = 12;

// Reads the image's last status, which also resets it to Ok.
bool ImageOk(Gdiplus::Image* image) { return image && image->GetLastStatus() == Gdiplus::Ok; }

void PaintAndValidate(HWND window) {
  UpdateWindow(window);
  ValidateRect(window, nullptr);
}

}  // namespace

int RunPaintSmokeTest() {
  HWND window = mainWindow.hwnd;
  if (!window || !(GetWindowLongPtrW(window, GWL_STYLE) & WS_CLIPCHILDREN))
    return kPaintSmokeNoClipChildren;
  // Both statuses are read (and so reset), the small logo's first, before either counts.
  const bool smallOk = ImageOk(mainWindow.smallLogo.get());
  const bool largeOk = ImageOk(mainWindow.largeLogo.get());
  if (!smallOk || !largeOk) return kPaintSmokeImagesMissing;
  if (!GetClassLongPtrW(window, GCLP_HICON) || !GetClassLongPtrW(window, GCLP_HICONSM))
    return kPaintSmokeClassIconsMissing;

  launcherSettings.root.clear();
  ApplyUiLanguage();
  PaintAndValidate(window);
  for (HWND control : mainWindow.controls) PaintAndValidate(control);
  // A poll tick that changes nothing must leave nothing to repaint.
  for (int i = 0; i < kIdlePollTicks; ++i) SendMessageW(window, WM_TIMER, TIMER_POLL, 0);
  if (GetUpdateRect(window, nullptr, FALSE)) return kPaintSmokeWindowInvalidated;
  for (HWND control : mainWindow.controls) {
    if (GetUpdateRect(control, nullptr, FALSE)) return kPaintSmokeControlInvalidated;
  }
  return 0;
}

}  // namespace lumvik::launcher
