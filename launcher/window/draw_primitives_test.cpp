// The drawing primitives, rendered by GDI+ into a DIB and checked by sampling its pixels.
#include "launcher/window/draw_primitives.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "launcher/window/image_fit.h"
#include "launcher/window/news_cards.h"
#include "launcher/window/testing/gdi_count.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher {
namespace {

using testing::GraphicsOn;
using testing::kBackground;
using testing::kBackgroundArgb;

constexpr uint32_t kRed = 0xE02020;

std::unique_ptr<Gdiplus::Bitmap> SolidImage(int w, int h) {
  auto image = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
  Gdiplus::Graphics g(image.get());
  g.Clear(Gdiplus::Color(0xFF000000 | kRed));
  return image;
}

// Centre and both sides of each edge of where the image must land (device pixels): inside
// it is the image's colour, two pixels outside it is the background.
void ExpectImageExactlyAt(const OffscreenCanvas& canvas, const FloatRect& at) {
  const int x0 = static_cast<int>(at.x + 0.5f), y0 = static_cast<int>(at.y + 0.5f);
  const int x1 = static_cast<int>(at.x + at.w + 0.5f), y1 = static_cast<int>(at.y + at.h + 0.5f);
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  EXPECT_EQ(canvas.Pixel(cx, cy), kRed);
  EXPECT_EQ(canvas.Pixel(x0 + 2, cy), kRed);
  EXPECT_EQ(canvas.Pixel(x1 - 3, cy), kRed);
  EXPECT_EQ(canvas.Pixel(cx, y0 + 2), kRed);
  EXPECT_EQ(canvas.Pixel(cx, y1 - 3), kRed);
  EXPECT_EQ(canvas.Pixel(x0 - 3, cy), kBackground);
  EXPECT_EQ(canvas.Pixel(x1 + 2, cy), kBackground);
  EXPECT_EQ(canvas.Pixel(cx, y0 - 3), kBackground);
  EXPECT_EQ(canvas.Pixel(cx, y1 + 2), kBackground);
}

TEST(DrawImageFit, KeepsAspectAndCentresAtEachScale) {
  ASSERT_TRUE(testing::GdiplusForTests());
  struct Case {
    float scale;
    FloatRect box;     // logical
    FloatRect placed;  // logical: where the 200 x 100 image must go
  };
  const Case cases[] = {
      {1.0f, {50, 40, 300, 300}, {50, 115, 300, 150}},  // wide image in a square: bands above, below
      {1.5f, {50, 40, 300, 300}, {50, 115, 300, 150}},
      {1.0f, {20, 30, 300, 100}, {70, 30, 200, 100}},   // tall box for it: bands left, right
      {1.5f, {20, 30, 300, 100}, {70, 30, 200, 100}},
      {1.5f, {10, 10, 100, 200}, {10, 85, 100, 50}},    // shrunk
  };
  auto image = SolidImage(200, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " box " << c.box.x << "," << c.box.y
                                    << " " << c.box.w << "x" << c.box.h);
    const FloatRect fit = FitImageRect(200, 100, c.box);
    EXPECT_FLOAT_EQ(fit.x, c.placed.x);
    EXPECT_FLOAT_EQ(fit.y, c.placed.y);
    EXPECT_FLOAT_EQ(fit.w, c.placed.w);
    EXPECT_FLOAT_EQ(fit.h, c.placed.h);
    OffscreenCanvas canvas(600, 600);
    ASSERT_TRUE(canvas.ok());
    {
      auto g = GraphicsOn(canvas, c.scale);
      FillRectF(*g, 0, 0, 600, 600, kBackgroundArgb);
      DrawImageFit(*g, image.get(), {c.box.x, c.box.y, c.box.w, c.box.h});
    }
    const float s = c.scale;
    ExpectImageExactlyAt(canvas, {c.placed.x * s, c.placed.y * s, c.placed.w * s, c.placed.h * s});
  }
}

TEST(DrawImageFit, NoImageDrawsNothing) {
  ASSERT_TRUE(testing::GdiplusForTests());
  OffscreenCanvas canvas(100, 100);
  auto g = GraphicsOn(canvas, 1.5f);
  FillRectF(*g, 0, 0, 100, 100, kBackgroundArgb);
  DrawImageFit(*g, nullptr, {0, 0, 60, 60});
  EXPECT_EQ(canvas.CountOtherThan(0, 0, 100, 100, kBackground), 0);
  EXPECT_EQ(FitImageRect(0, 10, {0, 0, 5, 5}).w, 0.0f);
}

TEST(UiFont, SegoeUiIsAvailableInThisPrefixAndEverySizeGivesAFont) {
  ASSERT_TRUE(testing::GdiplusForTests());
  // The test prefix maps "Segoe UI" to DejaVu Sans; without that the fallback would be used.
  EXPECT_TRUE(Gdiplus::FontFamily(L"Segoe UI").IsAvailable());
  for (float size : {10.0f, 13.0f, 26.0f}) {
    for (bool bold : {false, true}) {
      const UiFont font(size, bold);
      ASSERT_NE(font.get(), nullptr);
      EXPECT_TRUE(font.get()->IsAvailable());
      EXPECT_EQ(font.get()->GetStyle() & Gdiplus::FontStyleBold,
                bold ? Gdiplus::FontStyleBold : 0);
    }
  }
}

// Renders text alone on a canvas at 150 % and returns the pixels (for comparisons).
std::vector<uint32_t> RenderText(const std::wstring& text, int w = 120, int h = 60) {
  OffscreenCanvas canvas(w, h);
  {
    auto g = GraphicsOn(canvas, 1.5f);
    FillRectF(*g, 0, 0, 200, 200, kBackgroundArgb);
    DrawLabel(*g, text, 4, 4, w / 1.5f - 8, h / 1.5f - 8, 24, 0xFFEBEEF3, false);
  }
  return canvas.Pixels();
}

int Inked(const std::vector<uint32_t>& pixels) {
  int n = 0;
  for (uint32_t p : pixels) n += p != kBackground;
  return n;
}

TEST(DrawLabel, DrawsPortugueseTextWithAccentsDotAndEllipsisInsideItsRectangle) {
  ASSERT_TRUE(testing::GdiplusForTests());
  OffscreenCanvas canvas(900, 80);
  {
    auto g = GraphicsOn(canvas, 1.0f);
    FillRectF(*g, 0, 0, 900, 80, kBackgroundArgb);
    DrawLabel(*g, L"Instalação concluída · Verificação…", 20, 20, 800, 30, 17, 0xFFEBEEF3, true);
  }
  EXPECT_GT(canvas.CountOtherThan(20, 20, 800, 30, kBackground), 500);
  const int all = canvas.CountOtherThan(0, 0, 900, 80, kBackground);
  EXPECT_EQ(all, canvas.CountOtherThan(20, 20, 800, 30, kBackground));  // nothing outside
}

TEST(DrawLabel, EachSpecialCharacterHasItsOwnGlyph) {
  ASSERT_TRUE(testing::GdiplusForTests());
  // A font without a glyph draws nothing or the missing-glyph box; the accents add ink to the
  // bare letter, and the marks differ from the box of a character no font has.
  EXPECT_GT(Inked(RenderText(L"\u00E7")), Inked(RenderText(L"c")));  // ç
  EXPECT_GT(Inked(RenderText(L"\u00E3")), Inked(RenderText(L"a")));  // ã
  const auto missing = RenderText(L"\U000F0000");                    // private use, no glyph
  for (const wchar_t* mark : {L"\u00B7", L"\u2026", L"\u2713"}) {
    SCOPED_TRACE(static_cast<int>(mark[0]));
    const auto drawn = RenderText(mark);
    EXPECT_GT(Inked(drawn), 0);
    EXPECT_NE(drawn, missing);
  }
}

TEST(DrawLabel, ShowsWholeLinesOnly) {
  ASSERT_TRUE(testing::GdiplusForTests());
  // Room for one and a half lines of a text that wraps to three: the half line stays empty.
  OffscreenCanvas canvas(240, 120);
  float line = 0;
  {
    auto g = GraphicsOn(canvas, 1.0f);
    line = UiFont(13, false).get()->GetHeight(g.get());
    ASSERT_GT(line, 10.0f);
    FillRectF(*g, 0, 0, 240, 120, kBackgroundArgb);
    DrawLabel(*g, L"Verificando arquivos do jogo antes da atualização completa", 10, 10, 200,
              line * 1.5f, 13, 0xFFEBEEF3, false);
  }
  const int below = static_cast<int>(10 + line + 1);
  EXPECT_GT(canvas.CountOtherThan(10, 10, 200, below - 10, kBackground), 100);
  EXPECT_EQ(canvas.CountOtherThan(0, below, 240, 120 - below, kBackground), 0);
}

// The text a label draws in its box, and whether that text fits the box whole.
struct Measured {
  std::wstring shown;
  bool shownFits;
};

Measured MeasureLabel(const std::wstring& text, const Gdiplus::RectF& box, float size, bool bold) {
  OffscreenCanvas canvas(8, 8);
  auto g = GraphicsOn(canvas, 1.0f);
  const UiFont font(size, bold);
  Measured m{LabelTextToDraw(*g, *font.get(), text, box), false};
  m.shownFits = LabelTextToDraw(*g, *font.get(), m.shown, box) == m.shown;
  return m;
}

// A text cut by its box ends with "…" on its last visible line, keeping as much of the text as
// fits; GDI+ under Wine would otherwise cut it mid-sentence with no sign.
TEST(DrawLabel, ACutTextEndsWithAnEllipsisOnItsLastLine) {
  ASSERT_TRUE(testing::GdiplusForTests());
  const float line = [] {
    OffscreenCanvas canvas(8, 8);
    return UiFont(13, false).get()->GetHeight(GraphicsOn(canvas, 1.0f).get());
  }();
  const std::wstring wraps = L"Verificando arquivos do jogo antes da atualização completa";
  // Card summaries as the home page draws them at W = 1200 (boxes 332 × 52, 12 px).
  const std::vector<NewsItem> guides = BuiltInGuides(L"pt");
  ASSERT_EQ(guides.size(), 3u);
  struct Case {
    const char* name;
    std::wstring text;
    Gdiplus::RectF box;
    float size;
    bool bold;
    bool cut;
  };
  const Case cases[] = {
      {"fits on one line", L"Pronto para jogar", {0, 0, 400, 30}, 13, false, false},
      {"wraps and fits", wraps, {0, 0, 200, line * 3.2f}, 13, false, false},
      {"room for one and a half lines", wraps, {0, 0, 200, line * 1.5f}, 13, false, true},
      {"one line, too narrow", L"Jogar com a conta selecionada", {0, 0, 120, 25}, 14, true, true},
      {"third guide card", guides[2].summary, {0, 0, 332, 52}, 12, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured m = MeasureLabel(c.text, c.box, c.size, c.bold);
    EXPECT_TRUE(m.shownFits) << WideToUtf8(m.shown);
    if (!c.cut) {
      EXPECT_EQ(m.shown, c.text);
      continue;
    }
    ASSERT_GE(m.shown.size(), 2u) << WideToUtf8(m.shown);
    EXPECT_EQ(m.shown.back(), L'\u2026') << WideToUtf8(m.shown);
    const std::wstring kept = m.shown.substr(0, m.shown.size() - 1);
    EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << WideToUtf8(m.shown);
    // As much as fits: one more character of the text, with the "…", does not.
    size_t more = kept.size() + 1;
    while (more < c.text.size() && c.text[more - 1] == L' ') ++more;
    const std::wstring longer = c.text.substr(0, more) + L"\u2026";
    EXPECT_FALSE(MeasureLabel(longer, c.box, c.size, c.bold).shown == longer) << WideToUtf8(longer);
  }
}

// The cut text is what reaches the pixels: the label looks exactly like the cut text drawn
// alone, and unlike the same start without the "…".
TEST(DrawLabel, DrawsTheCutTextWithItsEllipsis) {
  ASSERT_TRUE(testing::GdiplusForTests());
  const std::wstring text = BuiltInGuides(L"pt")[2].summary;
  const Measured m = MeasureLabel(text, {0, 0, 332, 52}, 12, false);
  ASSERT_NE(m.shown, text);
  auto render = [](const std::wstring& t) {
    OffscreenCanvas canvas(360, 70);
    {
      auto g = GraphicsOn(canvas, 1.0f);
      FillRectF(*g, 0, 0, 360, 70, kBackgroundArgb);
      DrawLabel(*g, t, 10, 10, 332, 52, 12, 0xFF9AA4B4, false);
    }
    return canvas.Pixels();
  };
  const auto drawn = render(text);
  EXPECT_EQ(drawn, render(m.shown));
  EXPECT_NE(drawn, render(m.shown.substr(0, m.shown.size() - 1)));
}

// None of the objects a paint makes may outlive it (one left per paint would show 300 times),
// and the last paint looks like the first.
TEST(DrawPrimitives, LeaveNoObjectBehindAndStillPaintTheSame) {
  ASSERT_TRUE(testing::GdiplusForTests());
  auto image = SolidImage(20, 10);
  auto paint = [&](bool sample) {
    OffscreenCanvas canvas(96, 32);
    {
      auto g = GraphicsOn(canvas, 1.5f);
      FillRectF(*g, 0, 0, 64, 22, kBackgroundArgb);
      DrawImageFit(*g, image.get(), {2, 2, 16, 16});
      DrawLabel(*g, L"Atualização · ok…", 20, 2, 44, 18, 10, 0xFFEBEEF3, true);
    }
    return sample ? canvas.Pixels() : std::vector<uint32_t>{};
  };
  const auto first = paint(true);
  ASSERT_GT(Inked(first), 100);
  const testing::LeftBehind left = testing::LeftBehindBy([&] { paint(false); }, 300);
  EXPECT_LT(left.gdiObjects, 30);
  EXPECT_LT(left.heapBlocks, 30);
  EXPECT_EQ(paint(true), first);
}

// The counts those paint checks rely on see one GDI object, or one GDI+ brush, left per paint.
TEST(LeftBehindBy, SeesOneObjectLeftPerPaint) {
  ASSERT_TRUE(testing::GdiplusForTests());
  std::vector<HBRUSH> brushes;
  const testing::LeftBehind gdi =
      testing::LeftBehindBy([&] { brushes.push_back(CreateSolidBrush(RGB(9, 9, 9))); }, 300);
  for (HBRUSH brush : brushes) DeleteObject(brush);
  EXPECT_GE(gdi.gdiObjects, 300);
  std::vector<std::unique_ptr<Gdiplus::SolidBrush>> plusBrushes;
  plusBrushes.reserve(400);
  const testing::LeftBehind plus = testing::LeftBehindBy(
      [&] { plusBrushes.push_back(std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF101010))); }, 300);
  EXPECT_GE(plus.heapBlocks, 300);
  EXPECT_EQ(plus.gdiObjects, 0);
}

}  // namespace
}  // namespace lumvik::launcher
