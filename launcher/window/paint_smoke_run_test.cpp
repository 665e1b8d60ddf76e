// The built-in paint test against the real main window: it passes on a sound window, each
// broken precondition gives its own code, and its idle check catches a poll tick that leaves
// something to repaint (shown: a hidden window keeps no update region at all).
#include "launcher/window/paint_smoke_test.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/build_settings.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/test_hooks_window.h"
#include "launcher/window/testing/real_main_window.h"

namespace lumvik::launcher {
namespace {

class PaintSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::GdiplusForTests());
    ASSERT_NE(window_.hwnd(), nullptr);
  }
  testing::RealMainWindow window_;
};

TEST_F(PaintSmokeTest, PassesHiddenAndShownAndLeavesTheRootEmpty) {
  launcherSettings.root = L"C:\\Jogos\\Gloam";
  EXPECT_EQ(RunPaintSmokeTest(), 0);
  EXPECT_TRUE(launcherSettings.root.empty());
  // Shown, idle poll ticks must still leave nothing to repaint.
  ShowWindow(window_.hwnd(), SW_SHOWNOACTIVATE);
  EXPECT_EQ(RunPaintSmokeTest(), 0);
}

TEST_F(PaintSmokeTest, EachBrokenPreconditionHasItsCode) {
  HWND hwnd = window_.hwnd();
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CLIPCHILDREN));
  EXPECT_EQ(RunPaintSmokeTest(), kPaintSmokeNoClipChildren);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);

  // An image whose last operation failed counts as broken, and reading resets its status.
  Gdiplus::Image* large = mainWindow.largeLogo.get();
  ASSERT_NE(large, nullptr);
  large->GetPropertyItemSize(0xDEAD);  // no such property: fails, and the status says so
  EXPECT_EQ(RunPaintSmokeTest(), kPaintSmokeImagesMissing);
  EXPECT_EQ(RunPaintSmokeTest(), 0);
  auto small = std::move(mainWindow.smallLogo);
  EXPECT_EQ(RunPaintSmokeTest(), kPaintSmokeImagesMissing);
  mainWindow.smallLogo = std::move(small);

  const ULONG_PTR smallIcon = GetClassLongPtrW(hwnd, GCLP_HICONSM);
  SetClassLongPtrW(hwnd, GCLP_HICONSM, 0);
  const bool cleared = GetClassLongPtrW(hwnd, GCLP_HICONSM) == 0;
  if (cleared) {
    EXPECT_EQ(RunPaintSmokeTest(), kPaintSmokeClassIconsMissing);
  }
  SetClassLongPtrW(hwnd, GCLP_HICONSM, smallIcon);
  EXPECT_EQ(RunPaintSmokeTest(), 0);
}

#if LUMVIK_TEST_HOOKS_ENABLED
// Puts a broken poll tick in place for one scope.
class BrokenPollTick {
 public:
  explicit BrokenPollTick(std::function<void()> tick) { SetPollTickHook(std::move(tick)); }
  ~BrokenPollTick() { SetPollTickHook(nullptr); }
  BrokenPollTick(const BrokenPollTick&) = delete;
  BrokenPollTick& operator=(const BrokenPollTick&) = delete;
};

TEST_F(PaintSmokeTest, ShownIdleCheckCatchesAPollTickThatInvalidates) {
  HWND hwnd = window_.hwnd();
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  EXPECT_EQ(RunPaintSmokeTest(), 0);

  {
    BrokenPollTick tick([hwnd] { InvalidateRect(hwnd, nullptr, FALSE); });
    EXPECT_EQ(RunPaintSmokeTest(), kPaintSmokeWindowInvalidated);
  }
  HWND button = ControlWindow(IDC_MAIN_ACTION);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(IsWindowVisible(button));
  {
    BrokenPollTick tick([button] { InvalidateRect(button, nullptr, FALSE); });
    EXPECT_EQ(RunPaintSmokeTest(), kPaintSmokeControlInvalidated);
  }
  // The same window, its poll sound again, passes.
  EXPECT_EQ(RunPaintSmokeTest(), 0);
}
#endif

}  // namespace
}  // namespace lumvik::launcher
