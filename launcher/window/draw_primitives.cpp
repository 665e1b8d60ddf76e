/*
 * GDI+ drawing helpers: a font with a fallback family, label text cut to fit and ending with its
 * own ellipsis, rectangle fills, and aspect-preserving image placement. DrawLabel builds a UiFont,
 * asks LabelTextToDraw for the part of the text that fits, then draws that part in the same layout
 * rectangle with the same line-limit flag that was used to measure it. Fonts, formats and brushes
 * are locals released as each call returns.
 */
#include "launcher/window/draw_primitives.h"

#include "launcher/window/image_fit.h"
#include "launcher/window/text_fit.h"

namespace lumvik::launcher {

namespace {

std::unique_ptr<Gdiplus::Font> MakeFont(const Gdiplus::FontFamily& family, float sizePx,
                                        bool bold) {
  // Either availability check failing returns null, so UiFont can move on to the next family.
  if (!family.IsAvailable()) return nullptr;
  auto font = std::make_unique<Gdiplus::Font>(
      &family, sizePx, bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
      Gdiplus::UnitPixel);
  if (!font->IsAvailable()) return nullptr;
  return font;
}

}  // namespace

// font_ is declared after family_, so it is destroyed first.
UiFont::UiFont(float sizePx, bool bold) {
  family_ = std::make_unique<Gdiplus::FontFamily>(L"Segoe UI");
  font_ = MakeFont(*family_, sizePx, bold);
  if (font_) return;
  // The generic family is owned by GDI+; copy it so this object owns what it holds.
  const Gdiplus::FontFamily* generic = Gdiplus::FontFamily::GenericSansSerif();
  if (!generic) return;
  // Clone gives an owned copy, and reset releases the unavailable Segoe UI family first.
  family_.reset(generic->Clone());
  if (family_) font_ = MakeFont(*family_, sizePx, bold);
}

std::wstring LabelTextToDraw(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, const std::wstring& text,
                            const Gdiplus::RectF& layout) {
  // Measured as it is drawn, but with no trimming of its own: GDI+ under Wine ignores the
  // ellipsis trimming, so a cut text is cut here and ends with the "…" itself.
  Gdiplus::StringFormat format;
  format.SetTrimming(Gdiplus::StringTrimmingNone);
  // With the line limit only whole lines are laid out, so text that needs a partly visible last
  // line counts as not fitting.
  format.SetFormatFlags(Gdiplus::StringFormatFlagsLineLimit);
  const auto fits = [&](const std::wstring& candidate) {
    Gdiplus::RectF bounds;
    INT fitted = 0, lines = 0;
    const INT length = static_cast<INT>(candidate.size());
    return graphics.MeasureString(candidate.c_str(), length, &font, layout, &format, &bounds, &fitted, &lines) ==
               Gdiplus::Ok &&
           fitted >= length;
  };
  return CutWithEllipsis(text, fits);
}

void DrawLabel(Gdiplus::Graphics& graphics, const std::wstring& text, float x, float y, float w,
               float h, float sizePx, Gdiplus::ARGB colour, bool bold) {
  if (text.empty()) return;
  const UiFont font(sizePx, bold);
  // Without any font, nothing is drawn.
  if (!font.get()) return;
  const Gdiplus::RectF layout(x, y, w, h);
  const std::wstring shown = LabelTextToDraw(graphics, *font.get(), text, layout);
  // Nothing is drawn when the cut leaves no text.
  if (shown.empty()) return;
  Gdiplus::StringFormat format;
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  format.SetFormatFlags(Gdiplus::StringFormatFlagsLineLimit);
  const Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  graphics.DrawString(shown.c_str(), static_cast<INT>(shown.size()), font.get(), layout, &format, &brush);
}

void FillRectF(Gdiplus::Graphics& graphics, float x, float y, float w, float h,
               Gdiplus::ARGB colour) {
  const Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  graphics.FillRectangle(&brush, x, y, w, h);
}

void DrawImageFit(Gdiplus::Graphics& graphics, Gdiplus::Image* image,
                  const Gdiplus::RectF& rect) {
  if (!image) return;
  const auto iw = static_cast<float>(image->GetWidth());
  const auto ih = static_cast<float>(image->GetHeight());
  // A zero width or height is rejected before the aspect fit is computed.
  if (iw <= 0 || ih <= 0) return;
  // Example: a 200 × 100 image in a 300 × 300 box at (50, 40) is placed at (50, 115), 300 × 150,
  // leaving bands above and below.
  const FloatRect placed = FitImageRect(iw, ih, {rect.X, rect.Y, rect.Width, rect.Height});
  // The interpolation mode stays set on graphics after this call returns.
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.DrawImage(image, Gdiplus::RectF(placed.x, placed.y, placed.w, placed.h));
}

}  // namespace lumvik::launcher
