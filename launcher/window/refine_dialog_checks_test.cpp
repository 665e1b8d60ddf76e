// The refine test's dialog parts in the process, over a main window stand-in: they pass in the
// three languages, put back what they borrowed and write their pictures; and when a check fails
// after its dialog was made, the dialog is gone before the code comes back.
#include "launcher/window/refine_smoke_test.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/core/launcher_settings.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/window/testing/dialog_driver.h"
#include "launcher/window/testing/screenshot_bytes.h"

namespace lumvik::launcher {
namespace {

using testing::DialogOwner;

// Any window of the class in this thread, shown or not.
bool ThreadHasWindowOf(const wchar_t* className) { return testing::FindThreadWindow(className, false) != nullptr; }

class RefineDialogChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    launcherPaths.configPath = folder_ / L"lumvik-launcher.ini";
    launcherSettings.uiLanguage = L"es";
  }
  void TearDown() override {
    launcherPaths = savedPaths_;
    launcherSettings = savedSettings_;
  }
  void ExpectPictures(const wchar_t* kind) {
    for (const wchar_t* language : {L"pt", L"en", L"es"}) {
      const std::wstring path = folder_ / (std::wstring(kind) + language + L".bmp");
      EXPECT_EQ(testing::ScreenshotProblem(testing::FileBytes(path)), "") << std::string(path.begin(), path.end());
    }
  }

  const LauncherPaths savedPaths_ = launcherPaths;
  const LauncherSettings savedSettings_ = launcherSettings;
  testing::ScratchFolder folder_{L"refine-dialogs"};
  DialogOwner owner_;
};

TEST_F(RefineDialogChecks, GameUpdateDialogPassesInEveryLanguageAndWritesItsPictures) {
  EXPECT_EQ(TestUpdatePrompt(), 0);
  EXPECT_EQ(launcherSettings.uiLanguage, L"es");
  EXPECT_FALSE(ThreadHasWindowOf(L"LumvikUpdateDialog"));
  ExpectPictures(L"update-dialog-");
}

TEST_F(RefineDialogChecks, PicturesThatCannotBeWrittenChangeNoResult) {
  launcherPaths.configPath = folder_ / L"missing\\lumvik-launcher.ini";
  EXPECT_EQ(TestUpdatePrompt(), 0);
  EXPECT_FALSE(testing::Exists(folder_ / L"missing"));
}

TEST_F(RefineDialogChecks, AccountsDialogPassesAndPutsBackTheConfigurationPath) {
  EXPECT_EQ(TestAccountsDialog(), 0);
  EXPECT_EQ(launcherPaths.configPath, folder_ / L"lumvik-launcher.ini");
  EXPECT_EQ(launcherSettings.uiLanguage, L"es");
  EXPECT_FALSE(ThreadHasWindowOf(L"LumvikAccountsTest"));
  ExpectPictures(L"accounts-");
  // The saves went to a scratch folder beside the configuration, never to its own folder.
  EXPECT_FALSE(testing::Exists(folder_ / L"accounts.dat"));
}

TEST_F(RefineDialogChecks, AFailedCheckDestroysTheDialogItMadeBeforeReturning) {
  // At scale 0 the dialog has no client area, so its picture's section cannot be made.
  mainWindow.dpiScale = 0;
  EXPECT_EQ(TestUpdatePrompt(), kUpdatePromptSection);
  mainWindow.dpiScale = 1;
  EXPECT_FALSE(ThreadHasWindowOf(L"LumvikUpdateDialog"));

  // A test class without the dialog's procedure: the first save finds no controls to read.
  UnregisterClassW(L"LumvikAccountsTest", GetModuleHandleW(nullptr));
  WNDCLASSEXW plain{};
  plain.cbSize = sizeof plain;
  plain.lpfnWndProc = DefWindowProcW;
  plain.hInstance = GetModuleHandleW(nullptr);
  plain.lpszClassName = L"LumvikAccountsTest";
  ASSERT_NE(RegisterClassExW(&plain), 0);
  EXPECT_EQ(TestAccountsDialog(), kAccountsFirstSave);
  EXPECT_FALSE(ThreadHasWindowOf(L"LumvikAccountsTest"));
  UnregisterClassW(L"LumvikAccountsTest", GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace lumvik::launcher
