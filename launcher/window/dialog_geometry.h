// Geometry that both modal dialogs share: logical units to pixels, and where a dialog goes
// over its owner. Pure arithmetic, so it is tested without a window.
#pragma once

namespace lumvik::launcher {

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// A child or dialog value in 96-dpi units as pixels: v × scale + 0.5, truncated.
int ScaleToPixels(float value, float scale);

// The top-left corner of a width × height window centred on owner (offsets halved, truncated
// toward zero), then moved so it lies inside work: max(work left, min(work right − width, x)),
// the same for y. A window larger than the work area keeps its top-left corner inside it.
void CentreInWorkArea(const PixelRect& owner, int width, int height, const PixelRect& work,
                      int& x, int& y);

}  // namespace lumvik::launcher
