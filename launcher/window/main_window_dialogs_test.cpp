// The dialogs opened from the real main window: the main action plays with the account chosen
// in the saved-accounts dialog, and the game-update prompt shows the update dialog. The dialogs
// are answered from a timer that ticks inside their loops.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "launcher/core/client_folder.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/accounts_dialog.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/testing/main_window_fixture.h"
#include "launcher/window/testing/dialog_driver.h"
#include "launcher/window/text_table.h"
#include "launcher/window/update_dialog_model.h"

namespace lumvik::launcher {
namespace {

using testing::FindThreadWindow;
using testing::TimerScript;

class MainWindowDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PrepareMainWindowClass();
  }
  void SetUp() override {
    ASSERT_TRUE(testing::UseScratchLauncherFolder(scratch.path()));
    // A complete 64-bit client whose executable records how it was started.
    const std::wstring game = scratch / L"game";
    testing::MakeClientData(game);
    ASSERT_TRUE(testing::MakeFolders(game + L"\\update"));
    ASSERT_TRUE(CopyFileW(testing::ClientFixture(L"x64", L"recorder.exe").c_str(),
                          (game + L"\\update\\ZOR_x64.exe").c_str(), FALSE));
    root = FinalFolderPath(game);
    launcherSettings = LauncherSettings{};
    launcherSettings.root = root;
    launcherSettings.architecture = L"x64";
    launcherSettings.uiLanguage = L"en";
    testing::ResetMainWindowGlobals();
    hwnd = CreateMainWindow(mainWindow.instance);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_QUIT) DispatchMessageW(&msg);
    }
    ReleaseMainWindowResources();
    SetWindowServices(nullptr);
    workerRun = WorkerRunState{};
    gameCheck = GameCheckState{};
    launcherSettings = LauncherSettings{};
    launcherPaths = LauncherPaths{};
    startup = StartupState{};
  }
  std::wstring Record() const {
    const std::wstring path = root + L"\\update\\launch-record.txt";
    for (int i = 0; i < 400 && !testing::Exists(path); ++i) Sleep(50);
    const std::string bytes = testing::FileBytes(path);
    if (bytes == "<missing>") return L"<missing>";
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  }

  testing::TempFolder scratch{L"main-window-dialogs"};
  std::wstring root;
  HWND hwnd = nullptr;
};

TEST_F(MainWindowDialogs, TheMainActionPlaysWithTheChosenAccount) {
  std::vector<SavedAccount> accounts(2);
  accounts[0].login = L"first";
  accounts[0].password.Append(L"pw1");
  accounts[1].login = L"hero_01";
  accounts[1].password.Append(L"s3cr3t!#");
  ASSERT_TRUE(SaveSavedAccounts(scratch / L"accounts.dat", accounts));
  bool modalWhileOpen = false, ownerDisabled = false;
  TimerScript script({[&] {
    HWND dialog = FindThreadWindow(L"LumvikAccountsDialog");
    if (dialog == nullptr) return false;
    modalWhileOpen = mainWindow.modalOpen;
    ownerDisabled = !IsWindowEnabled(hwnd);
    HWND list = GetDlgItem(dialog, IDC_ACCOUNT_LIST);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ACCOUNT_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SendMessageW(GetDlgItem(dialog, IDC_PLAY_WITH_ACCOUNT), BM_CLICK, 0, 0);
    return true;
  }});
  SendMessageW(hwnd, WM_COMMAND, IDC_MAIN_ACTION, 0);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(script.timedOut());
  EXPECT_TRUE(modalWhileOpen);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_FALSE(mainWindow.modalOpen);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  EXPECT_EQ(Record(), L"\"" + root + L"\\update\\ZOR_x64.exe\" user:hero_01 pwd:s3cr3t!#\n" + root + L"\\update\n");
  EXPECT_EQ(mainWindow.statusText, UiText(L"playAgain"));
}

TEST_F(MainWindowDialogs, TheGameUpdatePromptShowsTheUpdateDialog) {
  gameCheck.updateAvailable = true;
  gameCheck.sourceKey = UpdateSourceKey();
  gameCheck.availableVersion = L"9.9.9";
  bool modalWhileOpen = false;
  std::wstring title, version;
  TimerScript script({[&] {
    HWND dialog = FindThreadWindow(L"LumvikUpdateDialog");
    if (dialog == nullptr) return false;
    modalWhileOpen = mainWindow.modalOpen;
    const auto* model = reinterpret_cast<const UpdateDialogModel*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    title = model->title;
    version = model->version;
    PostMessageW(GetFocus() != nullptr ? GetFocus() : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    return true;
  }});
  SendMessageW(hwnd, WM_PROMPT_GAME_UPDATE, 0, 0);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(script.timedOut());
  EXPECT_TRUE(modalWhileOpen);
  EXPECT_FALSE(mainWindow.modalOpen);
  EXPECT_EQ(title, UiText(L"newUpdateTitle"));
  EXPECT_EQ(version, L"9.9.9");
  EXPECT_FALSE(workerRun.running);  // "later" starts nothing
  EXPECT_EQ(gameCheck.promptedKey, GameUpdatePromptKey());
}

}  // namespace
}  // namespace lumvik::launcher
