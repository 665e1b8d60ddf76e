/*
 * Checks the shared dialog geometry against worked numbers: the update dialog's layout scaled to
 * 150 %, and the placement of a dialog over its owner, clamped to a work area, including a second
 * monitor whose work area is offset.
 */
#include "launcher/window/dialog_geometry.h"

#include <gtest/gtest.h>

#include "launcher/window/update_dialog_model.h"

namespace lumvik::launcher {
namespace {

TEST(DialogGeometry, UpdateDialogAt150PercentScalesClientAndButtons) {
  namespace layout = update_dialog_layout;
  EXPECT_EQ(ScaleToPixels(layout::kClientWidth, 1.5f), 960);
  EXPECT_EQ(ScaleToPixels(layout::kClientHeight, 1.5f), 528);
  const LogicalRect yes = layout::kYesButton;
  EXPECT_EQ(ScaleToPixels(yes.x, 1.5f), 579);
  EXPECT_EQ(ScaleToPixels(yes.y, 1.5f), 455);
  EXPECT_EQ(ScaleToPixels(yes.w, 1.5f), 342);
  EXPECT_EQ(ScaleToPixels(yes.h, 1.5f), 54);
  // Half a pixel rounds up: 17 × 1.25 = 21.25 → 21, 18 × 1.25 = 22.5 → 23.
  EXPECT_EQ(ScaleToPixels(17, 1.25f), 21);
  EXPECT_EQ(ScaleToPixels(18, 1.25f), 23);
}

TEST(DialogGeometry, CentredOnTheOwnerAndKeptInsideTheWorkArea) {
  // One work area serves every case; "off the right and bottom" centres at x = 1500 + (1240 − 640)
  // / 2 = 1800 and is clamped to 1920 − 640 = 1280, and its y of 1156 to 1040 − 352 = 688.
  const PixelRect work{0, 0, 1920, 1040};
  // In "negative offsets", (639 − 640) / 2 is 0, not −1, so x stays at the owner's 10.
  struct Case {
    const char* what;
    PixelRect owner;
    int width, height;
    int x, y;
  } cases[] = {
      {"inside", {100, 100, 1340, 965}, 640, 352, 400, 356},
      {"odd offsets truncate toward zero", {0, 0, 641, 353}, 640, 352, 0, 0},
      {"negative offsets truncate toward zero", {10, 10, 649, 361}, 640, 352, 10, 10},
      {"owner off the left and top", {-1000, -700, 240, 165}, 640, 352, 0, 0},
      {"owner off the right and bottom", {1500, 900, 2740, 1765}, 640, 352, 1280, 688},
      {"larger than the work area", {0, 0, 1920, 1040}, 2000, 1100, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at −1 shows the outputs are written rather than left at their initial values.
    int x = -1, y = -1;
    CentreInWorkArea(c.owner, c.width, c.height, work, x, y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
  // A second monitor's work area to the right, with a task bar on its top edge.
  int x = 0, y = 0;
  // The owner centres at 3000 + 300 = 3300, clamped to 3840 − 640 = 3200; its y, −300 + 256 = −44,
  // is raised to the work area's top at 40.
  CentreInWorkArea({3000, -300, 4240, 565}, 640, 352, {1920, 40, 3840, 1080}, x, y);
  EXPECT_EQ(x, 3200);
  EXPECT_EQ(y, 40);
}

}  // namespace
}  // namespace lumvik::launcher
