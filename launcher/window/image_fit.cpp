/*
 * Scales the image by the smaller of the two box-to-image ratios and centres it, so 200x100 in a
 * 100x100 box at the origin gives {0, 25, 100, 50}.
 */
#include "launcher/window/image_fit.h"

#include <algorithm>

namespace lumvik::launcher {

FloatRect FitImageRect(float iw, float ih, const FloatRect& box) {
  if (iw <= 0 || ih <= 0) return {};
  const float scale = std::min(box.h / ih, box.w / iw);
  const float w = scale * iw, h = scale * ih;
  return {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
}

}  // namespace lumvik::launcher
