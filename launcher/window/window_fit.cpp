/*
 * Derives the main window's layout scale and sizes from a monitor's DPI scale, frame and work
 * area. FitLayoutScale is computed first. MinimumWindowSize and FirstWindowSize take its result
 * and, through Rescaled, rescale only the client part of a size known at the DPI, so the frame
 * stays in DPI pixels. KeepInsideWorkArea then places a rectangle using that minimum.
 */
#include "launcher/window/window_fit.h"

#include <algorithm>
#include <cmath>

namespace lumvik::launcher {
namespace {

PixelSize MinimumAtDpi(float dpiScale) {
  return {ScaleToPixels(kMinTrackWidth, dpiScale), ScaleToPixels(kMinTrackHeight, dpiScale)};
}

// A window of `atDpi` pixels at the DPI scale with its client area rescaled to layoutScale.
int Rescaled(int atDpi, int frame, float layoutScale, float dpiScale) {
  // Example at 150 % with a 45-pixel frame: a 1245-pixel minimum height is (1245 − 45) / 1.5 = 800
  // logical units; at layout scale 1.29375 that is 45 + int(1035.0 + 0.5) = 1080. At layoutScale =
  // dpiScale the input comes back unchanged.
  const double logicalClient = static_cast<double>(atDpi - frame) / dpiScale;
  return frame + static_cast<int>(logicalClient * layoutScale + 0.5);
}

}  // namespace

float FitLayoutScale(const MonitorMetrics& monitor) {
  const float d = monitor.dpiScale;
  const PixelSize minimum = MinimumAtDpi(d);
  const int workWidth = monitor.work.width(), workHeight = monitor.work.height();
  if (minimum.width <= workWidth && minimum.height <= workHeight) return d;
  const double clientWidth = static_cast<double>(minimum.width - monitor.frame.width) / d;
  const double clientHeight = static_cast<double>(minimum.height - monitor.frame.height) / d;
  double scale = d;
  // Each axis caps the scale at (work − frame) / logical client, and the guard skips an axis whose
  // frame is not smaller than the minimum. For 1920 × 1080 at 150 % this is min(1.5, 1898 /
  // 1005.3, 1035 / 800) = 1.29375.
  if (clientWidth > 0) scale = std::min(scale, (workWidth - monitor.frame.width) / clientWidth);
  if (clientHeight > 0) scale = std::min(scale, (workHeight - monitor.frame.height) / clientHeight);
  // The floor is kSmallestLayoutScale, or the DPI scale itself when that is lower, so the result
  // never exceeds d.
  return std::max(static_cast<float>(scale), std::min(d, kSmallestLayoutScale));
}

PixelSize MinimumWindowSize(float layoutScale, const MonitorMetrics& monitor) {
  const PixelSize atDpi = MinimumAtDpi(monitor.dpiScale);
  return {Rescaled(atDpi.width, monitor.frame.width, layoutScale, monitor.dpiScale),
          Rescaled(atDpi.height, monitor.frame.height, layoutScale, monitor.dpiScale)};
}

PixelSize FirstWindowSize(float layoutScale, const MonitorMetrics& monitor) {
  const float d = monitor.dpiScale;
  // As the system scales a size from 96 dpi: rounded to the nearest pixel.
  const int width = static_cast<int>(std::lround(kInitialWindowWidth * static_cast<double>(d)));
  const int height = static_cast<int>(std::lround(kInitialWindowHeight * static_cast<double>(d)));
  const PixelSize minimum = MinimumWindowSize(layoutScale, monitor);
  // The work area caps the size, and the minimum wins over it. At 100 %, 865 in an 850-pixel work
  // height gives 850, and in a 700-pixel one gives 830.
  const auto fit = [](int wanted, int work, int least) { return std::max(std::min(wanted, work), least); };
  return {fit(Rescaled(width, monitor.frame.width, layoutScale, d), monitor.work.width(), minimum.width),
          fit(Rescaled(height, monitor.frame.height, layoutScale, d), monitor.work.height(), minimum.height)};
}

PixelRect KeepInsideWorkArea(const PixelRect& window, PixelSize minimum, const PixelRect& work) {
  int width = std::max(window.width(), minimum.width);
  int height = std::max(window.height(), minimum.height);
  if (width > work.width()) width = std::max(work.width(), minimum.width);
  if (height > work.height()) height = std::max(work.height(), minimum.height);
  // Clamped to the right edge, then to the left, so a window wider than the work area is pinned to
  // its left edge. A 1240-wide window at x 1000 in 0..1920 gives max(0, min(680, 1000)) = 680.
  const int left = std::max(work.left, std::min(work.right - width, window.left));
  const int top = std::max(work.top, std::min(work.bottom - height, window.top));
  return {left, top, left + width, top + height};
}

}  // namespace lumvik::launcher
