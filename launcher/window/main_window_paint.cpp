/*
 * Paints the main window's client area in a single pass. PaintMainWindow draws into an off-screen
 * bitmap and copies it to the window, and falls back to painting on the window itself when the
 * bitmap can't be made. PaintAll sets the clip, smoothing and a DPI scale transform, then paints
 * the header and game card, the settings or home body chosen by mainWindow.settingsPage, and the
 * footer. The footer's two text lines come first from the self-updater, then from the worker run,
 * then from the window's status text. Every progress fraction is passed through UnitFraction
 * before it is drawn.
 */
#include "launcher/window/main_window_paint.h"

#include <algorithm>
#include <cmath>

#include "common/build_settings.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/draw_primitives.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/paint_palette.h"
#include "launcher/window/test_hooks_window.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {

namespace {

// One Graphics object serves the whole pass. The header part must come first because it fills the
// entire window background, and the body and footer are drawn over it.
void PaintAll(HDC target, const RECT& clip) {
  Gdiplus::Graphics g(target);
  // The clip is in device pixels: set it before the scale transform.
  g.SetClip(Gdiplus::Rect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top),
            Gdiplus::CombineModeReplace);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  // From here on every coordinate is logical. At a scale of 1.5, the 70-unit header band covers
  // 105 device rows.
  g.ScaleTransform(mainWindow.dpiScale, mainWindow.dpiScale);
  PaintHeaderAndGameCard(g);
  if (mainWindow.settingsPage) {
    PaintSettingsBody(g);
  } else {
    PaintHomeBody(g);
  }
  PaintFooter(g);
}

}  // namespace

// Examples: 1.2 draws as 1, -0.1 as 0, and NaN or infinity as 0, so a bar never spills past its
// track or is drawn from a value that isn't a number.
double UnitFraction(double value) {
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

void PaintMainWindow(HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  // A minimized or zero-sized client has nothing to draw, and returning here also avoids asking
  // for a zero-sized bitmap.
  if (width <= 0 || height <= 0) return;
  RECT clip{};
  // If the clip box can't be read, the whole client is repainted.
  if (GetClipBox(dc, &clip) == ERROR) clip = client;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
  if (!bitmap) {
    // Out of GDI memory: paint straight onto the window rather than leave it unpainted.
    if (memory) DeleteDC(memory);
    PaintAll(dc, clip);
    return;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  PaintAll(memory, clip);
  // The copy covers the whole client, but the paint DC's own clipping limits what actually changes
  // on screen to the invalid area.
  BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  // The bitmap is selected out again before it is deleted, because a bitmap still selected into a
  // DC cannot be deleted.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void PaintHeaderAndGameCard(Gdiplus::Graphics& g) {
  // These are the logical sizes that LayoutMainControls stored, so painting relies on a layout
  // having run at the current size.
  const auto W = static_cast<float>(mainWindow.clientWidth);
  const auto H = static_cast<float>(mainWindow.clientHeight);
  FillRectF(g, 0, 0, W, H, palette::kWindowBackground);
  FillRectF(g, 0, 0, W, 70, palette::kHeaderBand);
  Gdiplus::Image* logo = mainWindow.smallLogo.get();
  // A missing small logo is skipped here and on the game card, which leaves the plain bands
  // showing.
  if (logo) g.DrawImage(logo, Gdiplus::RectF(24, 18, 36, 36));
  DrawLabel(g, L"LUMVIK", 72, 17, 120, 26, 21, mainWindow.textColor, true);
  DrawLabel(g, L"GAMES", 73, 41, 100, 16, 10, mainWindow.secondaryTextColor, true);
  FillRectF(g, 24, 82, W - 48, 66, palette::kGameCard);
  if (logo) g.DrawImage(logo, Gdiplus::RectF(38, 90, 48, 48));
  DrawLabel(g, L"Gloam Reaches", 100, 96, 260, 24, 18, mainWindow.textColor, true);
  DrawLabel(g, L"Lumvik", 100, 122, 360, 18, 11, mainWindow.secondaryTextColor, false);
  FillRectF(g, 24, 146, 285, 2, mainWindow.accentColor);
}

std::wstring FooterStatusText() {
  // While a launcher download or hand-off runs, it overrides the worker run's percentage.
  if (selfUpdate.downloading || selfUpdate.handoffRunning) return selfUpdate.statusText;
  if (workerRun.running) {
    // Truncated: 0.999 is 99 %, and only a finished run shows 100 %.
    const double fraction = UnitFraction(workerRun.overallFraction);
    const auto percent = static_cast<int>(std::floor(fraction * 100));
    return UiText(L"overallProgress") + L" · " + std::to_wstring(percent) + L"%";
  }
  return mainWindow.statusText;
}

std::wstring FooterDetailText() {
  if (workerRun.running) return workerRun.itemText;
  // When no run is going, the second line shows the launcher's name and its build version.
  return std::wstring(L"LUMVIK LAUNCHER ") + build::kLauncherVersion;
}

void PaintFooter(Gdiplus::Graphics& g) {
  const auto W = static_cast<float>(mainWindow.clientWidth);
  const auto H = static_cast<float>(mainWindow.clientHeight);
  // F is the top of the 64-unit footer band, so with H = 810 the band starts at 746.
  const float F = H - 64;
  // The 5-unit download bar sits just above the footer. With W = 1200 and a fraction of 0.25, the
  // accent fill is 300 units wide.
  if (selfUpdate.downloading) {
    FillRectF(g, 0, H - 69, W, 5, palette::kDownloadTrack);
    const auto done = static_cast<float>(UnitFraction(selfUpdate.downloadFraction));
    FillRectF(g, 0, H - 69, W * done, 5, mainWindow.accentColor);
  }
  FillRectF(g, 0, F, W, 64, palette::kFooterBand);
  const std::wstring status = FooterStatusText();
  DrawLabel(g, status, 26, F + 10, W - 340, 25, 12, mainWindow.secondaryTextColor, false);
  ProbeStatusText(status);
  DrawLabel(g, FooterDetailText(), 26, F + 36, W - 340, 18, 10, palette::kFooterSecondLine, false);
  // The 7-unit run bar spans F-7 to F and is drawn after the download bar, so it covers that bar's
  // rows.
  if (workerRun.running) {
    FillRectF(g, 0, F - 7, W, 7, palette::kBarTrack);
    const auto done = static_cast<float>(UnitFraction(workerRun.overallFraction));
    FillRectF(g, 0, F - 7, W * done, 7, mainWindow.accentColor);
  }
}

}  // namespace lumvik::launcher
