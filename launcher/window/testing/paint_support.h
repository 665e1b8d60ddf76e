// What the paint tests share: GDI+ started once for the test program, and a graphics object
// on an off-screen canvas with the window's settings (anti-aliasing, ClearType text, scale).
#pragma once

#include <memory>

#include "launcher/window/gdiplus_session.h"
#include "launcher/window/offscreen_canvas.h"

namespace lumvik::launcher::testing {

inline bool GdiplusForTests() {
  static GdiplusSession session;
  return session.ok();
}

inline std::unique_ptr<Gdiplus::Graphics> GraphicsOn(const OffscreenCanvas& canvas, float scale) {
  auto graphics = std::make_unique<Gdiplus::Graphics>(canvas.hdc());
  graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  graphics->ScaleTransform(scale, scale);
  return graphics;
}

// The window background, #14171D, as the canvas reads it.
inline constexpr uint32_t kBackground = 0x14171D;
inline constexpr Gdiplus::ARGB kBackgroundArgb = 0xFF14171D;

}  // namespace lumvik::launcher::testing
