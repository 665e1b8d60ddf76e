// The main window's fit on a monitor: the layout's scale, its minimum and first sizes, and its
// place inside the work area, for the screens players have.
#include "launcher/window/window_fit.h"

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

struct FitCase {
  const char* screen;
  MonitorMetrics monitor;
  float scale;  // the layout's
  PixelSize minimum, first;
};

// Frames as the system gives them for an overlapped window: 16 × 39 pixels at 100 %, 22 × 45 at
// 150 % (the caption does not grow with the DPI as the borders do), 20 × 42 at 125 %.
const FitCase kFitCases[] = {
    // The layout fits at the DPI's own scale: the sizes of the fixed layout, unchanged.
    {"2560x1440 at 150 %", {1.5f, {22, 45}, {0, 0, 2560, 1440}}, 1.5f, {1530, 1245}, {1860, 1298}},
    {"1920x1080 at 100 %", {1.0f, {16, 39}, {0, 0, 1920, 1080}}, 1.0f, {1020, 830}, {1240, 865}},
    {"1600x900 at 100 %", {1.0f, {16, 39}, {0, 0, 1600, 900}}, 1.0f, {1020, 830}, {1240, 865}},
    // The minimum fits but the first size does not: the first size is cut to the work area.
    {"1600x850 at 100 %", {1.0f, {16, 39}, {0, 0, 1600, 850}}, 1.0f, {1020, 830}, {1240, 850}},
    // Too small at that scale: scaled down until the minimum window fills the work area's height.
    {"1920x1080 at 150 %", {1.5f, {22, 45}, {0, 0, 1920, 1080}}, 1.2937f, {1323, 1080}, {1607, 1080}},
    {"1920x1200 at 150 %", {1.5f, {22, 45}, {0, 0, 1920, 1200}}, 1.4438f, {1473, 1200}, {1791, 1200}},
    {"1366x768 at 100 %", {1.0f, {16, 39}, {0, 0, 1366, 768}}, 0.9216f, {941, 768}, {1144, 768}},
    {"1366x768 at 125 %", {1.25f, {20, 42}, {0, 0, 1366, 768}}, 0.9111f, {935, 768}, {1135, 768}},
    {"1280x720 at 100 %", {1.0f, {16, 39}, {0, 0, 1280, 720}}, 0.8609f, {880, 720}, {1070, 720}},
    {"2560x1440 at 200 %", {2.0f, {30, 60}, {0, 0, 2560, 1440}}, 1.725f, {1764, 1440}, {2143, 1440}},
    // A work area beside the primary monitor, with a taskbar: only its size counts.
    {"1366x728 at x -1366", {1.0f, {16, 39}, {-1366, 40, 0, 768}}, 0.8710f, {891, 728}, {1082, 728}},
    // Too small even for the smallest scale: the window is larger than the work area.
    {"400x300 at 100 %", {1.0f, {16, 39}, {0, 0, 400, 300}}, 0.5f, {518, 435}, {518, 435}},
};

TEST(WindowFit, LayoutScaleAndWindowSizesForEachScreen) {
  for (const FitCase& c : kFitCases) {
    SCOPED_TRACE(c.screen);
    const float scale = FitLayoutScale(c.monitor);
    EXPECT_NEAR(scale, c.scale, 0.0001f);
    EXPECT_LE(scale, c.monitor.dpiScale);
    EXPECT_EQ(MinimumWindowSize(scale, c.monitor), c.minimum);
    EXPECT_EQ(FirstWindowSize(scale, c.monitor), c.first);
  }
}

// Where the layout is scaled, the client area of the minimum window holds the same logical size
// as at the DPI's own scale, so the layout has the room it always had; and it fits exactly.
TEST(WindowFit, ScaledMinimumKeepsTheLogicalClientAreaAndFillsTheWorkArea) {
  for (const FitCase& c : kFitCases) {
    const MonitorMetrics& m = c.monitor;
    const float scale = FitLayoutScale(m);
    if (scale == m.dpiScale || scale == kSmallestLayoutScale) continue;
    SCOPED_TRACE(c.screen);
    const PixelSize atDpi = MinimumWindowSize(m.dpiScale, m);
    const PixelSize scaled = MinimumWindowSize(scale, m);
    EXPECT_NEAR((scaled.width - m.frame.width) / scale, (atDpi.width - m.frame.width) / m.dpiScale, 1.0);
    EXPECT_NEAR((scaled.height - m.frame.height) / scale, (atDpi.height - m.frame.height) / m.dpiScale, 1.0);
    EXPECT_LE(scaled.width, m.work.width());
    EXPECT_LE(scaled.height, m.work.height());
    EXPECT_TRUE(scaled.width == m.work.width() || scaled.height == m.work.height());
  }
}

TEST(WindowFit, KeepInsideWorkAreaMovesAndShrinksOnlyWhatLiesOutside) {
  struct Case {
    const char* name;
    PixelRect window;
    PixelSize minimum;
    PixelRect work;
    PixelRect placed;
  };
  const PixelRect work{0, 0, 1920, 1080};
  const Case cases[] = {
      {"inside", {100, 50, 1340, 915}, {1020, 830}, work, {100, 50, 1340, 915}},
      {"filling it", {0, 0, 1920, 1080}, {1020, 830}, work, {0, 0, 1920, 1080}},
      {"below its bottom", {0, 0, 1860, 1298}, {1323, 1080}, work, {0, 0, 1860, 1080}},
      {"off the right", {1000, 300, 2240, 1165}, {1020, 830}, work, {680, 215, 1920, 1080}},
      {"above and left", {-200, -40, 1040, 825}, {1020, 830}, work, {0, 0, 1240, 865}},
      {"larger both ways", {-10, -10, 2600, 1500}, {1020, 830}, work, {0, 0, 1920, 1080}},
      {"smaller than the minimum", {10, 10, 500, 400}, {1020, 830}, work, {10, 10, 1030, 840}},
      {"minimum beyond the work area", {50, 50, 600, 500}, {1020, 830}, {0, 0, 800, 600}, {0, 0, 1020, 830}},
      {"monitor left of the primary", {-300, 100, 940, 965}, {941, 768}, {-1366, 0, 0, 768},
       {-1240, 0, 0, 768}},
      {"work area under a top taskbar", {20, 0, 1260, 865}, {1020, 830}, {0, 40, 1920, 1080},
       {20, 40, 1260, 905}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelRect r = KeepInsideWorkArea(c.window, c.minimum, c.work);
    EXPECT_EQ(r.left, c.placed.left);
    EXPECT_EQ(r.top, c.placed.top);
    EXPECT_EQ(r.right, c.placed.right);
    EXPECT_EQ(r.bottom, c.placed.bottom);
  }
}

}  // namespace
}  // namespace lumvik::launcher
