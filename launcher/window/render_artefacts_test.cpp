// A render of every embedded image and a line of text through the primitives, at 100 % and
// 150 %, saved as PNG in the build folder ("artefacts" beside this test's working folder) for
// people to look at; the test checks the regions are drawn.
#include <string>

#include <gtest/gtest.h>

#include "launcher/resources/resource_ids.h"
#include "launcher/window/draw_primitives.h"
#include "launcher/window/png_resource.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher {
namespace {

constexpr float kWidth = 1200, kHeight = 510;

struct Sheet {
  ImageStreams streams;  // declared first: destroyed after the images
  std::unique_ptr<Gdiplus::Image> banner, smallLogo, largeLogo;
  std::unique_ptr<Gdiplus::Image> classIcons[9];

  Sheet() {
    const HMODULE self = GetModuleHandleW(nullptr);
    banner = LoadPngResource(self, IDR_BANNER, streams);
    smallLogo = LoadPngResource(self, IDR_SMALL_LOGO, streams);
    largeLogo = LoadPngResource(self, IDR_LARGE_LOGO, streams);
    for (int i = 0; i < 9; ++i) classIcons[i] = LoadPngResource(self, IDR_CLASS_WARRIOR + i, streams);
  }

  void Paint(Gdiplus::Graphics& g) const {
    FillRectF(g, 0, 0, kWidth, kHeight, testing::kBackgroundArgb);
    FillRectF(g, 0, 0, kWidth, 70, 0xFF11141A);
    DrawImageFit(g, smallLogo.get(), {24, 18, 36, 36});
    DrawLabel(g, L"LUMVIK", 72, 17, 120, 26, 21, 0xFFEBEEF3, true);
    DrawLabel(g, L"GAMES", 73, 41, 100, 16, 10, 0xFF9AA4B4, true);
    DrawImageFit(g, banner.get(), {24, 90, 1152, 300});
    FillRectF(g, 24, 90, 1152, 300, 0x69050B18);
    DrawImageFit(g, largeLogo.get(), {52, 102, 450, 216});
    for (int i = 0; i < 9; ++i) DrawImageFit(g, classIcons[i].get(), {24.0f + 48 * i, 406, 36, 36});
    DrawLabel(g, L"Instalação concluída · Verificação… ✓ Configurações do jogo", 24, 458, 1152, 30,
              17, 0xFFEBEEF3, false);
  }
};

class RenderArtefacts : public ::testing::TestWithParam<float> {};

TEST_P(RenderArtefacts, EveryImageAndTheTextLineAreDrawn) {
  ASSERT_TRUE(testing::GdiplusForTests());
  const float s = GetParam();
  const Sheet sheet;
  ASSERT_TRUE(sheet.banner && sheet.smallLogo && sheet.largeLogo);
  OffscreenCanvas canvas(static_cast<int>(kWidth * s + 0.5f), static_cast<int>(kHeight * s + 0.5f));
  ASSERT_TRUE(canvas.ok());
  sheet.Paint(*testing::GraphicsOn(canvas, s));

  auto drawn = [&](float x, float y, float w, float h, uint32_t background) {
    const int area = static_cast<int>(w * s) * static_cast<int>(h * s);
    return canvas.CountOtherThan(static_cast<int>(x * s), static_cast<int>(y * s),
                                 static_cast<int>(w * s), static_cast<int>(h * s), background) /
           static_cast<double>(area);
  };
  EXPECT_GT(drawn(24, 18, 36, 36, 0x11141A), 0.6);        // small logo on the header
  EXPECT_GT(drawn(24, 90, 1152, 300, 0x14171D), 0.95);    // banner covers its band
  EXPECT_GT(drawn(24, 406, 48 * 9 - 12, 36, 0x14171D), 0.5);  // class icons
  EXPECT_GT(drawn(24, 458, 700, 30, 0x14171D), 0.02);     // the text line
  // The large logo changes the banner where it lies: compare with a render without it.
  OffscreenCanvas bare(canvas.width(), canvas.height());
  {
    auto g = testing::GraphicsOn(bare, s);
    DrawImageFit(*g, sheet.banner.get(), {24, 90, 1152, 300});
    FillRectF(*g, 24, 90, 1152, 300, 0x69050B18);
  }
  int changed = 0;
  for (int y = static_cast<int>(140 * s); y < static_cast<int>(280 * s); ++y)
    for (int x = static_cast<int>(120 * s); x < static_cast<int>(430 * s); ++x)
      changed += canvas.Pixel(x, y) != bare.Pixel(x, y);
  EXPECT_GT(changed, static_cast<int>(140 * s * 310 * s * 0.5));

  CreateDirectoryW(L"artefacts", nullptr);
  const std::wstring name = L"artefacts\\primitives-" + std::to_wstring(static_cast<int>(s * 100)) + L".png";
  ASSERT_TRUE(canvas.SavePng(name));
  wchar_t full[MAX_PATH];
  GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
  std::wprintf(L"render saved: %ls\n", full);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data));
  EXPECT_GT(data.nFileSizeLow, 20000u);
}

INSTANTIATE_TEST_SUITE_P(Scales, RenderArtefacts, ::testing::Values(1.0f, 1.5f),
                         [](const auto& info) { return info.param == 1.0f ? "At100" : "At150"; });

}  // namespace
}  // namespace lumvik::launcher
