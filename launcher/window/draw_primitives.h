// The drawing primitives that the main window, its buttons and the dialogs share. Coordinates
// are those of the graphics object (logical units under the window's scale transform);
// colours are 32-bit ARGB. Fonts and brushes are made per call and released at once.
#pragma once

#include <memory>
#include <string>

#include "launcher/window/gdiplus_session.h"

namespace lumvik::launcher {

// The font of the launcher's texts: "Segoe UI" at sizePx pixels, else the generic sans-serif
// family when "Segoe UI" or the font cannot be made. Holds the family the font was made from.
class UiFont {
 public:
  UiFont(float sizePx, bool bold);
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;

  // Null only when not even the generic family gives a font (GDI+ not started).
  const Gdiplus::Font* get() const { return font_.get(); }

 private:
  std::unique_ptr<Gdiplus::FontFamily> family_;
  std::unique_ptr<Gdiplus::Font> font_;
};

// What DrawLabel draws of text in layout: the text itself when it fits whole (lines wrapped,
// whole lines only), else the longest start of it that fits ending with "…".
std::wstring LabelTextToDraw(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, const std::wstring& text,
                            const Gdiplus::RectF& layout);

// Text wrapped inside (x, y, w, h): whole lines only, a cut text ending with "…" on its last line.
void DrawLabel(Gdiplus::Graphics& graphics, const std::wstring& text, float x, float y, float w,
               float h, float sizePx, Gdiplus::ARGB colour, bool bold);

void FillRectF(Gdiplus::Graphics& graphics, float x, float y, float w, float h,
               Gdiplus::ARGB colour);

// The image fitted into the rectangle (aspect kept, centred, high-quality bicubic); nothing
// for a missing or empty image.
void DrawImageFit(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const Gdiplus::RectF& rect);

}  // namespace lumvik::launcher
