// Where an image goes when it is fitted into a box: the largest size that keeps its aspect,
// centred. Pure geometry, apart from the drawing, so it is tested without GDI+.
#pragma once

namespace lumvik::launcher {

struct FloatRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// The placement of an image of iw x ih in box; an empty rectangle for an image without size.
FloatRect FitImageRect(float iw, float ih, const FloatRect& box);

}  // namespace lumvik::launcher
