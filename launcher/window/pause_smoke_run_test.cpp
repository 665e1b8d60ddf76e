// The built-in pause test against the real main window: it passes and puts back what it
// borrowed, a pause that the window ignores is caught, and an unusable temporary folder gives
// its code before anything changes.
#include "launcher/window/pause_smoke_test.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/core/launcher_settings.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/testing/real_main_window.h"

namespace lumvik::launcher {
namespace {

std::wstring ScratchFolderPath() {
  wchar_t buffer[MAX_PATH + 2] = {};
  GetTempPathW(MAX_PATH + 2, buffer);
  return std::wstring(buffer) + L"LumvikPauseSmoke-" + std::to_wstring(GetCurrentProcessId());
}

// Points TMP and TEMP elsewhere for one test.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const std::wstring& path) : tmp_(Read(L"TMP")), temp_(Read(L"TEMP")) {
    SetEnvironmentVariableW(L"TMP", path.c_str());
    SetEnvironmentVariableW(L"TEMP", path.c_str());
  }
  ~TemporaryFolderOverride() {
    SetEnvironmentVariableW(L"TMP", tmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", temp_.c_str());
  }

 private:
  static std::wstring Read(const wchar_t* name) {
    wchar_t buffer[1024] = {};
    GetEnvironmentVariableW(name, buffer, 1024);
    return buffer;
  }
  std::wstring tmp_, temp_;
};

class PauseSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::GdiplusForTests());
    ASSERT_NE(window_.hwnd(), nullptr);
    workerRun.pauseFlagPath = L"C:\\elsewhere\\pause.flag";
    workerRun.cancelFlagPath = L"C:\\elsewhere\\cancel.flag";
    launcherSettings.uiLanguage = L"es";
  }
  void ExpectRestored() {
    EXPECT_EQ(workerRun.pauseFlagPath, L"C:\\elsewhere\\pause.flag");
    EXPECT_EQ(workerRun.cancelFlagPath, L"C:\\elsewhere\\cancel.flag");
    EXPECT_EQ(launcherSettings.uiLanguage, L"es");
    EXPECT_FALSE(workerRun.running);
    EXPECT_FALSE(testing::Exists(ScratchFolderPath()));
  }
  testing::RealMainWindow window_;
};

TEST_F(PauseSmokeTest, PassesAndPutsBackFlagPathsAndLanguageAndRemovesItsFolder) {
  EXPECT_EQ(RunPauseSmokeTest(), 0);
  ExpectRestored();
  // A second run starts from the state the first one left.
  EXPECT_EQ(RunPauseSmokeTest(), 0);
  ExpectRestored();
}

TEST_F(PauseSmokeTest, APauseClickThatChangesNothingFailsAtTheClickAndStillCleansUp) {
  workerRun.closeRequested = true;  // the window then refuses every pause
  EXPECT_EQ(RunPauseSmokeTest(), kPauseSmokePauseClick);
  workerRun.closeRequested = false;
  ExpectRestored();
}

TEST_F(PauseSmokeTest, UnusableTemporaryFolderGives50AndChangesNothing) {
  testing::ScratchFolder scratch{L"pause-smoke-tmp"};
  const std::wstring file = scratch / L"a-file";
  ASSERT_TRUE(testing::PutFile(file, "x"));
  workerRun.running = true;  // would be cleared by the tear-down had anything run
  {
    TemporaryFolderOverride temporary(file + L"\\below");
    EXPECT_EQ(RunPauseSmokeTest(), kPauseSmokeNoFolder);
  }
  EXPECT_TRUE(workerRun.running);
  workerRun.running = false;
  ExpectRestored();
}

}  // namespace
}  // namespace lumvik::launcher
