// The main window's painting, rendered into a DIB through PaintMainWindow and checked by
// sampling pixels at logical places, at 100 % and 150 %.
#include "launcher/window/main_window_paint.h"

#include <string>

#include <gtest/gtest.h>

#include "launcher/window/paint_palette.h"
#include "launcher/window/text_table.h"
#include "launcher/window/testing/main_window_canvas.h"

namespace lumvik::launcher {
namespace {

using testing::Device;
using testing::MainWindowCanvas;

constexpr uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }
constexpr uint32_t kAccent = Rgb(palette::kAccent);

class MainWindowPaint : public ::testing::TestWithParam<float> {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::GdiplusForTests()); }

  float s() const { return GetParam(); }
  uint32_t At(const OffscreenCanvas& c, float x, float y) const {
    return c.Pixel(Device(x, s()), Device(y, s()));
  }
  // Share of the logical rectangle's pixels that are not rgb.
  double OtherThan(const OffscreenCanvas& c, float x, float y, float w, float h,
                   uint32_t rgb) const {
    const int dw = Device(w, s()), dh = Device(h, s());
    return c.CountOtherThan(Device(x, s()), Device(y, s()), dw, dh, rgb) /
           static_cast<double>(dw * dh);
  }
  // Share of the rectangle's pixels that differ between two renders.
  double Changed(const OffscreenCanvas& a, const OffscreenCanvas& b, float x, float y, float w,
                 float h) const {
    int changed = 0, all = 0;
    for (int py = Device(y, s()); py < Device(y + h, s()); ++py)
      for (int px = Device(x, s()); px < Device(x + w, s()); ++px, ++all)
        changed += a.Pixel(px, py) != b.Pixel(px, py);
    return changed / static_cast<double>(all);
  }
};

TEST_P(MainWindowPaint, MissingImagesAreLeftOut) {
  MainWindowCanvas window(1200, 810, s());
  ASSERT_TRUE(window.ok());
  const auto none = window.Paint();
  window.LoadImages(true, true, false);
  const auto noLargeLogo = window.Paint();
  window.LoadImages(false, false, true);
  const auto all = window.Paint();

  // Without the small logo the header and the game card show their plain bands.
  EXPECT_EQ(OtherThan(*none, 24, 18, 36, 36, Rgb(palette::kHeaderBand)), 0);
  EXPECT_EQ(OtherThan(*none, 38, 90, 48, 48, Rgb(palette::kGameCard)), 0);
  EXPECT_GT(OtherThan(*all, 24, 18, 36, 36, Rgb(palette::kHeaderBand)), 0.3);
  EXPECT_GT(OtherThan(*all, 38, 90, 48, 48, Rgb(palette::kGameCard)), 0.3);
  // Without the banner its band is the overlay over the background, one colour.
  const uint32_t overlay = At(*none, 520, 175);
  EXPECT_NE(overlay, testing::kBackground);
  EXPECT_EQ(OtherThan(*none, 520, 175, 290, 200, overlay), 0);
  EXPECT_GT(OtherThan(*all, 520, 175, 290, 200, overlay), 0.5);
  // The large logo: nothing in its box without it, drawn over the banner with it.
  EXPECT_EQ(OtherThan(*none, 56, 186, 440, 205, overlay), 0);
  EXPECT_GT(Changed(*noLargeLogo, *all, 56, 186, 440, 205), 0.2);
  EXPECT_EQ(Changed(*noLargeLogo, *all, 520, 175, 290, 200), 0);
}

TEST_P(MainWindowPaint, OnlyThreeCardsAreDrawnAndNoNewsShowsThePendingPanel) {
  MainWindowCanvas window(1200, 810, s());
  ASSERT_TRUE(window.ok());
  for (int i = 0; i < 5; ++i)
    mainWindow.cards.push_back({L"Título " + std::to_wstring(i), L"Resumo", L"12/05", L"", L""});
  const auto five = window.Paint();
  const uint32_t card = Rgb(palette::kCard);
  for (float left : {24.0f, 414.0f, 804.0f}) {  // c = 372, 18 apart
    SCOPED_TRACE(left);
    EXPECT_EQ(At(*five, left + 6, 705), card);
    EXPECT_EQ(At(*five, left + 366, 705), card);
    EXPECT_EQ(At(*five, left + 186, 546), left == 24 ? kAccent : Rgb(palette::kCardStrip));
    EXPECT_GT(OtherThan(*five, left + 20, 589, 332, 40, card), 0.02);  // the title
  }
  EXPECT_EQ(At(*five, 1197, 705), testing::kBackground);  // where a fourth card would start
  EXPECT_EQ(At(*five, 402, 705), testing::kBackground);   // the gaps
  EXPECT_EQ(At(*five, 792, 705), testing::kBackground);

  mainWindow.cards.resize(2);
  const auto two = window.Paint();
  EXPECT_EQ(At(*two, 420, 705), card);
  EXPECT_EQ(At(*two, 810, 705), testing::kBackground);

  mainWindow.cards.clear();
  mainWindow.newsTab = true;
  const auto pending = window.Paint();
  EXPECT_EQ(At(*pending, 30, 690), Rgb(palette::kEmptyNewsPanel));
  EXPECT_EQ(At(*pending, 1170, 550), Rgb(palette::kEmptyNewsPanel));
  EXPECT_EQ(At(*pending, 420, 705), testing::kBackground);  // below the panel, no card
  EXPECT_GT(OtherThan(*pending, 46, 576, 600, 30, Rgb(palette::kEmptyNewsPanel)), 0.02);
}

TEST_P(MainWindowPaint, RunInProgressDrawsPhaseAndOverallBars) {
  MainWindowCanvas window(1200, 810, s());
  ASSERT_TRUE(window.ok());
  workerRun.running = true;
  workerRun.phaseFraction = 0.5;
  workerRun.overallFraction = 0.999;
  workerRun.phaseText = L"Baixando 50%";
  workerRun.detailText = L"1.0 MiB/s · 5.0 MiB";
  workerRun.itemText = L"data/realm.data";
  const auto run = window.Paint();
  const float A = 1200 - 348;
  const uint32_t track = Rgb(palette::kBarTrack);
  // Half of 278 units: the accent ends at A + 139.
  EXPECT_EQ(At(*run, A + 2, 416.5f), kAccent);
  EXPECT_EQ(At(*run, A + 137, 416.5f), kAccent);
  EXPECT_EQ(At(*run, A + 141, 416.5f), track);
  EXPECT_EQ(At(*run, A + 276, 416.5f), track);
  // The overall bar above the footer: 0.999 of the width, the rest track.
  const float F = 810 - 64;
  EXPECT_EQ(At(*run, 2, F - 3.5f), kAccent);
  EXPECT_EQ(At(*run, 1196, F - 3.5f), kAccent);
  EXPECT_EQ(At(*run, 1199.2f, F - 3.5f), track);
  EXPECT_EQ(FooterStatusText(), L"Progresso geral · 99%");
  EXPECT_EQ(FooterDetailText(), L"data/realm.data");
  EXPECT_EQ(At(*run, 1190, F + 60), Rgb(palette::kFooterBand));

  // Idle: no bars, the status panel has no track.
  workerRun.running = false;
  const auto idle = window.Paint();
  EXPECT_NE(At(*idle, A + 200, 416.5f), track);
  EXPECT_EQ(At(*idle, 600, F - 3.5f), testing::kBackground);
}

TEST_P(MainWindowPaint, SettingsAndInstallDestinationPagesDrawTheirTexts) {
  MainWindowCanvas window(1200, 810, s());
  ASSERT_TRUE(window.ok());
  window.LoadImages(true, true, true);
  mainWindow.settingsPage = true;
  const auto settings = window.Paint();
  const uint32_t bg = testing::kBackground;
  EXPECT_GT(OtherThan(*settings, 36, 170, 400, 40, bg), 0.03);  // title
  EXPECT_GT(OtherThan(*settings, 36, 334, 200, 28, bg), 0.03);  // "graphics"
  EXPECT_GT(OtherThan(*settings, 36, 447, 200, 28, bg), 0.03);  // "audio"
  EXPECT_EQ(OtherThan(*settings, 24, 300, 1150, 30, bg), 0) << "no banner on the settings page";
  mainWindow.installDestinationMode = true;
  const auto install = window.Paint();
  EXPECT_GT(Changed(*settings, *install, 36, 170, 400, 40), 0.01);  // another title
  EXPECT_GT(OtherThan(*install, 36, 465, 360, 190, bg), 0.2);        // the large logo
  EXPECT_EQ(OtherThan(*install, 500, 465, 600, 190, bg), 0);         // and nothing else
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowPaint, ::testing::Values(1.0f, 1.5f),
                         [](const auto& info) { return info.param == 1.0f ? "At100" : "At150"; });

TEST(MainWindowTexts, StatusLineAndFooterFollowTheState) {
  testing::MainWindowCanvas window(1200, 810, 1.0f);  // resets the state around the test
  EXPECT_EQ(HomeStatusText(), UiText(L"missingClient"));
  installState.clientInstalled = true;
  EXPECT_EQ(HomeStatusText(), UiText(L"ready"));
  gameCheck.result = L"upToDate";
  EXPECT_EQ(HomeStatusText(), UiText(L"upToDate"));
  gameCheck.result = L"versionAvailable";
  gameCheck.availableVersion = L"1.0.0.2";
  gameCheck.updateAvailable = true;
  EXPECT_EQ(HomeStatusText(), UiText(L"versionAvailable") + L" · 1.0.0.2");
  EXPECT_TRUE(HomeStatusHighlighted());
  gameCheck.updateAvailable = false;
  EXPECT_FALSE(HomeStatusHighlighted());
  workerRun.running = true;
  workerRun.phaseText = L"Aplicando";
  EXPECT_EQ(HomeStatusText(), L"Aplicando");
  EXPECT_TRUE(HomeStatusHighlighted());
  workerRun.overallFraction = 1.0;
  EXPECT_EQ(FooterStatusText(), L"Progresso geral · 100%");
  selfUpdate.downloading = true;
  selfUpdate.statusText = L"Launcher · 50%";
  EXPECT_EQ(HomeStatusText(), L"Launcher · 50%");
  EXPECT_EQ(FooterStatusText(), L"Launcher · 50%");
  selfUpdate.downloading = false;
  selfUpdate.handoffRunning = true;
  EXPECT_EQ(HomeStatusText(), L"Aplicando");  // the hand-off changes only the footer
  EXPECT_EQ(FooterStatusText(), L"Launcher · 50%");
  workerRun.running = selfUpdate.handoffRunning = false;
  mainWindow.statusText = L"C:\\Jogos\\Gloam";
  EXPECT_EQ(FooterStatusText(), L"C:\\Jogos\\Gloam");
  EXPECT_EQ(FooterDetailText(), L"LUMVIK LAUNCHER 0.3.0.10");
}

TEST(MainWindowGeometry, BannerCoversItsBoxAndTheLogoBoxIsCapped) {
  // A 1600 x 600 image over 1152 x 300: the width decides (k = 0.72), 36 % of the spare height
  // above the cut.
  const FloatRect wide = BannerSourceRect(1600, 600, 1200);
  EXPECT_FLOAT_EQ(wide.w, 1600);
  EXPECT_NEAR(wide.h, 300 / 0.72f, 0.01);
  EXPECT_NEAR(wide.x, 0, 0.01);
  EXPECT_NEAR(wide.y, (600 - 300 / 0.72f) * 0.36f, 0.01);
  // A tall one: the height decides, centred across.
  const FloatRect tall = BannerSourceRect(800, 800, 1200);
  EXPECT_FLOAT_EQ(tall.h, 800 * 300.0f / 1152);
  EXPECT_FLOAT_EQ(tall.w, 800);
  EXPECT_EQ(BannerSourceRect(0, 10, 1200).w, 0);

  EXPECT_EQ(HomeLogoBox(1200).w, 450);  // W - 438 = 762
  EXPECT_EQ(HomeLogoBox(800).w, 362);
  EXPECT_EQ(CardWidth(1200), 372);
  EXPECT_EQ(CardLeft(1, 1200), 414);
  EXPECT_EQ(CardLeft(2, 1200), 804);
}

}  // namespace
}  // namespace lumvik::launcher
