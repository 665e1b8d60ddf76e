/*
 * Converts logical dialog sizes to pixels and places a dialog centred on its owner, clamped to a
 * work area, using integer arithmetic only.
 */
#include "launcher/window/dialog_geometry.h"

#include <algorithm>

namespace lumvik::launcher {

int ScaleToPixels(float value, float scale) { return static_cast<int>(value * scale + 0.5f); }

void CentreInWorkArea(const PixelRect& owner, int width, int height, const PixelRect& work,
                      int& x, int& y) {
  // Example: an owner spanning 100..1340 and a width of 640 give 100 + (1240 − 640) / 2 = 400.
  const int centredX = owner.left + (owner.width() - width) / 2;
  const int centredY = owner.top + (owner.height() - height) / 2;
  x = std::max(work.left, std::min(work.right - width, centredX));
  y = std::max(work.top, std::min(work.bottom - height, centredY));
}

}  // namespace lumvik::launcher
