// The home page's body: banner with the large logo and welcome, the status column, the cards.
#include <algorithm>

#include "launcher/core/game_check.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/draw_primitives.h"
#include "launcher/window/main_window_paint.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/paint_palette.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {

namespace {

// The banner box in client pixels: 170 down and 300 tall, inset 24 on each side; the image, the
// overlay and the status panel share it.
constexpr float kBannerTop = 170, kBannerHeight = 300;
constexpr float kCardTop = 545;

// Nothing is drawn for a missing image or one with zero width or height; otherwise the crop from
// BannerSourceRect fills the box without stretching.
void PaintBanner(Gdiplus::Graphics& g, float W) {
  Gdiplus::Image* banner = mainWindow.bannerImage.get();
  if (!banner || banner->GetWidth() == 0 || banner->GetHeight() == 0) return;
  const FloatRect source = BannerSourceRect(static_cast<float>(banner->GetWidth()),
                                            static_cast<float>(banner->GetHeight()), W);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g.DrawImage(banner, Gdiplus::RectF(24, kBannerTop, W - 48, kBannerHeight), source.x, source.y,
              source.w, source.h, Gdiplus::UnitPixel);
}

// A is the status column's left edge, the client width minus 348; each label is 278 wide.
void PaintStatusColumn(Gdiplus::Graphics& g, float A) {
  const uint32_t secondary = mainWindow.secondaryTextColor;
  if (installState.clientPresent)
    DrawLabel(g, UiText(L"architecture"), A, 226, 278, 22, 12, secondary, true);
  DrawLabel(g, HomeStatusText(), A, 370, 278, 38, 13,
            HomeStatusHighlighted() ? palette::kStatusBusy : secondary, false);
  // While a worker runs, the bar's track is drawn first and then the filled part, 278 times the
  // fraction wide, so 0.25 fills 69.5 pixels.
  if (workerRun.running) {
    const double fraction = UnitFraction(workerRun.phaseFraction);
    FillRectF(g, A, 414, 278, 5, palette::kBarTrack);
    FillRectF(g, A, 414, 278 * static_cast<float>(fraction), 5, mainWindow.accentColor);
    DrawLabel(g, workerRun.detailText, A, 428, 278, 36, 12, secondary, false);
  } else if (gameCheck.updateAvailable && installState.clientPresent) {
    DrawLabel(g, UiText(L"closeToUpdate"), A, 416, 278, 48, 12, secondary, false);
  }
}

void PaintCards(Gdiplus::Graphics& g, float W) {
  const auto& cards = mainWindow.cards;
  // A news tab with no cards shows one placeholder panel in place of the card row.
  if (mainWindow.newsTab && cards.empty()) {
    FillRectF(g, 24, kCardTop, W - 48, 156, palette::kEmptyNewsPanel);
    DrawLabel(g, UiText(L"newsPending"), 46, 576, W - 92, 85, 17, mainWindow.secondaryTextColor,
              false);
    return;
  }
  const float c = CardWidth(W);
  // At most three cards are drawn; only the first gets the accent-coloured strip.
  const size_t shown = std::min<size_t>(3, cards.size());
  for (size_t i = 0; i < shown; ++i) {
    const float x = CardLeft(static_cast<int>(i), W);
    FillRectF(g, x, kCardTop, c, 164, palette::kCard);
    FillRectF(g, x, kCardTop, c, 3, i == 0 ? mainWindow.accentColor : palette::kCardStrip);
    DrawLabel(g, cards[i].date, x + 20, 560, c - 40, 20, 10, palette::kCardTag, true);
    DrawLabel(g, cards[i].title, x + 20, 589, c - 40, 48, 18, mainWindow.textColor, true);
    DrawLabel(g, cards[i].summary, x + 20, 646, c - 40, 52, 12, mainWindow.secondaryTextColor,
              false);
  }
}

}  // namespace

// The scale k is the larger of the two box-to-image ratios, so the scaled image covers the box.
// The crop is the box divided by k, centred across and placed 36% of the way down the spare
// height. For a 1920x1080 image and client width 1048 the box is 1000x300, k = 0.521 and the crop
// is {0, 181.4, 1920, 576}.
FloatRect BannerSourceRect(float iw, float ih, float clientWidth) {
  if (iw <= 0 || ih <= 0) return {};
  const float boxWidth = clientWidth - 48;
  const float k = std::max(kBannerHeight / ih, boxWidth / iw);
  const float w = boxWidth / k, h = kBannerHeight / k;
  return {(iw - w) * 0.5f, (ih - h) * 0.36f, w, h};
}

// The logo's width is capped at 450: client 1048 gives A = 700 and width 450, while client 800
// gives A = 452 and width 362.
FloatRect HomeLogoBox(float clientWidth) {
  const float A = clientWidth - 348;
  return {52, 182, std::min(A - 90, 450.0f), 216};
}

// Three cards share the inset width, with two 18-pixel gaps: (1048 - 48 - 36) / 3 = 321.33.
float CardWidth(float clientWidth) { return (clientWidth - 48 - 36) / 3; }

// Card 1 at client width 1048 starts at 24 + 339.33 = 363.33.
float CardLeft(int index, float clientWidth) {
  return 24 + static_cast<float>(index) * (CardWidth(clientWidth) + 18);
}

// The status text is chosen by priority: a self-update download, then the worker's phase, then the
// game check's result with any available version, then the installed state.
std::wstring HomeStatusText() {
  if (selfUpdate.downloading) return selfUpdate.statusText;
  if (workerRun.running) return workerRun.phaseText;
  if (!gameCheck.result.empty()) {
    std::wstring text = UiText(gameCheck.result);
    if (!gameCheck.availableVersion.empty()) text += L" · " + gameCheck.availableVersion;
    return text;
  }
  return UiText(installState.clientInstalled ? L"ready" : L"missingClient");
}

bool HomeStatusHighlighted() { return workerRun.running || gameCheck.updateAvailable; }

void PaintHomeBody(Gdiplus::Graphics& g) {
  const auto W = static_cast<float>(mainWindow.clientWidth);
  const float A = W - 348;
  PaintBanner(g, W);
  // The overlay is filled over the banner image to tint it. The status panel runs from A - 18 for
  // 324 pixels, which ends 18 short of the banner's right edge at W - 24.
  FillRectF(g, 24, kBannerTop, W - 48, kBannerHeight, palette::kBannerOverlay);
  FillRectF(g, A - 18, kBannerTop, 324, kBannerHeight, palette::kStatusPanel);
  const FloatRect logo = HomeLogoBox(W);
  DrawImageFit(g, mainWindow.largeLogo.get(), {logo.x, logo.y, logo.w, logo.h});
  DrawLabel(g, UiText(L"welcome"), 54, 396, A - 82, 52, 17, mainWindow.textColor, false);
  PaintStatusColumn(g, A);
  DrawLabel(g, UiText(mainWindow.newsTab ? L"newsTitle" : L"guides"), 26, 501, W - 50, 30, 21,
            mainWindow.textColor, true);
  PaintCards(g, W);
}

}  // namespace lumvik::launcher
