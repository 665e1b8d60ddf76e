// How the main window fits the monitor it is on: the scale its layout is drawn at, its minimum
// tracking size, its first size and its place. Pure arithmetic in pixels, tested without a
// window; main_window_fit.cpp feeds it from the system.
#pragma once

#include "launcher/window/dialog_geometry.h"

namespace lumvik::launcher {

// The main window's geometry in 96-dpi logical units: its minimum tracking size and its first
// size (both of the whole window, frame included, at the monitor's own scale).
inline constexpr int kMinTrackWidth = 1020;
inline constexpr int kMinTrackHeight = 830;
inline constexpr int kInitialWindowWidth = 1240;
inline constexpr int kInitialWindowHeight = 865;

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// What the fit is computed from: the DPI scale of the monitor (DPI / 96), the pixels the
// window's frame adds at that DPI, and the monitor's work area.
struct MonitorMetrics {
  float dpiScale = 1.0f;
  PixelSize frame;
  PixelRect work;
};

// Below this the texts could no longer be read; a work area too small even for it is left
// to the player (the window is then larger than the work area).
inline constexpr float kSmallestLayoutScale = 0.5f;

// The one scale of the layout (rectangles, fonts, images): the DPI scale where the minimum
// window at that scale fits the work area; otherwise the largest scale at which the minimum
// client area, plus the frame, fits. The minimum client area is the one the minimum window has
// at the DPI scale: the frame is drawn at the monitor's DPI whatever the layout's scale is.
float FitLayoutScale(const MonitorMetrics& monitor);

// The minimum tracking size at layoutScale: the minimum window at the DPI scale, its client
// area scaled by layoutScale / dpiScale. At layoutScale = dpiScale it is 1020 × 830 logical
// units scaled as any window value (v × scale + 0.5, truncated).
PixelSize MinimumWindowSize(float layoutScale, const MonitorMetrics& monitor);

// The first window size: 1240 × 865 logical units at the DPI, its client area scaled like the
// minimum's, and no larger than the work area (never smaller than the minimum).
PixelSize FirstWindowSize(float layoutScale, const MonitorMetrics& monitor);

// The window rectangle grown to the minimum where it is smaller, shrunk to the work area where
// it is larger (never below the minimum), then moved inside the work area. A rectangle of at
// least the minimum size that lies inside is returned unchanged.
PixelRect KeepInsideWorkArea(const PixelRect& window, PixelSize minimum, const PixelRect& work);

}  // namespace lumvik::launcher
