// The built-in paint test (--paint-smoke-test, also the refine test's last step): the real main
// window has its style, images and icons, paints every part once, and stays valid through
// idle poll ticks.
#pragma once

namespace lumvik::launcher {

inline constexpr int kPaintSmokeNoClipChildren = 20;
inline constexpr int kPaintSmokeImagesMissing = 21;
inline constexpr int kPaintSmokeClassIconsMissing = 22;
inline constexpr int kPaintSmokeWindowInvalidated = 23;
inline constexpr int kPaintSmokeControlInvalidated = 24;

// 0 when every check passed, else the code of the first failed one. Leaves
// LauncherSettings.root empty in memory (nothing is saved).
int RunPaintSmokeTest();

}  // namespace lumvik::launcher
