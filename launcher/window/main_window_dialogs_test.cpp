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
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/testing/main_window_fixture.h"
#include "launcher/window/testing/dialog_driver.h"
#include "launcher/window/text_table.h"
#include "launcher/window/update_dialog.h"
#include "launcher/window/update_dialog_model.h"

namespace lumvik::launcher {
namespace {

using testing::AnswerBox;
using testing::FindThreadWindow;
using testing::SeenBox;
using testing::TimerScript;

// The update dialog's model pointer is read from GWLP_USERDATA, which is where the tests get the
// title and version it shows.
const UpdateDialogModel* ModelOf(HWND dialog) {
  return reinterpret_cast<const UpdateDialogModel*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Runs the window's messages until the script is done or has given up.
void PumpUntilDone(const TimerScript& script) {
  MSG msg;
  // Each pass waits up to 20 ms for input and then drains the queue, so the script's timer keeps
  // firing; WM_QUIT is skipped, so only the script decides when pumping stops.
  while (!script.finished() && !script.timedOut()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Each test gets a scratch launcher folder, a client and a new main window; TearDown destroys the
// window and resets the shared globals that the launcher code reads.
class MainWindowDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window class is prepared once for the whole suite.
    testing::PrepareMainWindowClass();
  }
  void SetUp() override {
    ASSERT_TRUE(testing::UseScratchLauncherFolder(scratch.path()));
    // A complete 64-bit client whose executable records how it was started.
    const std::wstring game = scratch / L"game";
    testing::MakeClientData(game);
    ASSERT_TRUE(testing::MakeFolders(game + L"\\update"));
    // The recorder goes under the 64-bit executable name that the x64 architecture set below
    // launches; Record() reads the file it writes.
    ASSERT_TRUE(CopyFileW(testing::ClientFixture(L"x64", L"recorder.exe").c_str(),
                          (game + L"\\update\\ZOR_x64.exe").c_str(), FALSE));
    // The expected launch records are built from root, the final form of the game folder path.
    root = FinalFolderPath(game);
    launcherSettings = LauncherSettings{};
    launcherSettings.root = root;
    launcherSettings.architecture = L"x64";
    launcherSettings.uiLanguage = L"en";
    // The globals are reset before the window is created, so the window starts from a known state.
    testing::ResetMainWindowGlobals();
    hwnd = CreateMainWindow(mainWindow.instance);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    // The window is destroyed and its pending messages are drained before its images, font and
    // brush are released.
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
  std::wstring Record() const { return testing::WaitForLaunchRecord(root + L"\\update\\launch-record.txt"); }

  testing::ScratchFolder scratch{L"main-window-dialogs"};
  std::wstring root;
  HWND hwnd = nullptr;
};

TEST_F(MainWindowDialogs, TheMainActionPlaysWithTheChosenAccount) {
  std::vector<SavedAccount> accounts(2);
  accounts[0].login = L"first";
  accounts[0].password.Append(L"pw1");
  accounts[1].login = L"hero_01";
  accounts[1].password.Append(L"s3cr3t!#");
  // The accounts are saved in the scratch launcher folder that SetUp selected.
  ASSERT_TRUE(SaveSavedAccounts(scratch / L"accounts.dat", accounts));
  bool modalWhileOpen = false, ownerDisabled = false;
  // The single step waits for the accounts dialog, notes that the main window is modal and
  // disabled under it, selects the second account and clicks "play with".
  TimerScript script({[&] {
    HWND dialog = FindThreadWindow(L"LumvikAccountsDialog");
    if (dialog == nullptr) return false;
    modalWhileOpen = mainWindow.modalOpen();
    ownerDisabled = !IsWindowEnabled(hwnd);
    HWND list = GetDlgItem(dialog, IDC_ACCOUNT_LIST);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    // LB_SETCURSEL sends no notification of its own, so the LBN_SELCHANGE a user's click would
    // produce is sent by hand.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ACCOUNT_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SendMessageW(GetDlgItem(dialog, IDC_PLAY_WITH_ACCOUNT), BM_CLICK, 0, 0);
    return true;
  }});
  // SendMessageW returns only after the modal dialog's loop has ended, and the script timer ran
  // inside that loop, so the results can be checked straight away.
  SendMessageW(hwnd, WM_COMMAND, IDC_MAIN_ACTION, 0);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(script.timedOut());
  EXPECT_TRUE(modalWhileOpen);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_EQ(mainWindow.modalDepth, 0);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  // The first line of the record is the quoted executable with the second account's login and
  // password; the second is the working folder.
  EXPECT_EQ(Record(), L"\"" + root + L"\\update\\ZOR_x64.exe\" user:hero_01 pwd:s3cr3t!#\n" + root + L"\\update\n");
  EXPECT_EQ(mainWindow.statusText, UiText(L"playAgain"));
}

TEST_F(MainWindowDialogs, TheGameUpdatePromptShowsTheUpdateDialog) {
  // A game update is known for the current update source, so the prompt has a version to offer.
  gameCheck.updateAvailable = true;
  gameCheck.sourceKey = UpdateSourceKey();
  gameCheck.availableVersion = L"9.9.9";
  bool modalWhileOpen = false;
  std::wstring title, version;
  TimerScript script({[&] {
    HWND dialog = FindThreadWindow(L"LumvikUpdateDialog");
    if (dialog == nullptr) return false;
    modalWhileOpen = mainWindow.modalOpen();
    const auto* model = reinterpret_cast<const UpdateDialogModel*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    title = model->title;
    version = model->version;
    // Escape goes to the focused control, or to the dialog when nothing has focus, and answers
    // "later".
    PostMessageW(GetFocus() != nullptr ? GetFocus() : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    return true;
  }});
  SendMessageW(hwnd, WM_PROMPT_GAME_UPDATE, 0, 0);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(script.timedOut());
  EXPECT_TRUE(modalWhileOpen);
  EXPECT_EQ(mainWindow.modalDepth, 0);
  EXPECT_EQ(title, UiText(L"newUpdateTitle"));
  EXPECT_EQ(version, L"9.9.9");
  EXPECT_FALSE(workerRun.running);  // "later" starts nothing
  // The prompt key is recorded even when the update is declined.
  EXPECT_EQ(gameCheck.promptedKey, GameUpdatePromptKey());
}

// Both automatic prompts are due while a message box is open: neither opens over it, for all
// the poll ticks that pass under it; once it is dismissed, the launcher prompt opens and then,
// answered, the game prompt.
TEST_F(MainWindowDialogs, AutomaticPromptsWaitForAnOpenMessageBoxIsClosed) {
  // Interactive mode with an available launcher release and a game update means RunPollSequence
  // would post both prompts if nothing held them back.
  startup.interactive = true;
  selfUpdate.checkFinished = selfUpdate.available = true;
  selfUpdate.releaseVersion = L"0.3.0.11";
  gameCheck.updateAvailable = true;
  gameCheck.sourceKey = UpdateSourceKey();
  gameCheck.availableVersion = L"9.9.9";
  int quietTicks = 0;
  bool dialogOverTheBox = false, disabledUnderTheBox = false;
  std::vector<SeenBox> boxes;
  std::vector<std::wstring> prompts;
  bool enabledUnderAPrompt = true;
  TimerScript script({
      [&] {
        // "#32770" is the system dialog class, which the message box uses.
        if (FindThreadWindow(L"#32770") == nullptr) return false;
        disabledUnderTheBox = !IsWindowEnabled(hwnd);
        return true;
      },
      [&] {
        RunPollSequence();  // and the window's own poll timer ticks meanwhile
        dialogOverTheBox = dialogOverTheBox || FindThreadWindow(L"LumvikUpdateDialog", false) != nullptr;
        // The box stays open for 40 script ticks, with a poll run on each one.
        return ++quietTicks >= 40;
      },
      [&] { return AnswerBox(IDOK, boxes); },
      [&] {
        HWND dialog = FindThreadWindow(L"LumvikUpdateDialog");
        // The step waits until the launcher prompt, not the game prompt, is the dialog that is
        // open.
        if (dialog == nullptr || ModelOf(dialog)->title != L"New launcher version available") return false;
        prompts.push_back(ModelOf(dialog)->title);
        enabledUnderAPrompt = IsWindowEnabled(hwnd) != FALSE;
        // "No" declines the launcher release, which is checked below through declinedVersion.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_DIALOG_NO, BN_CLICKED), 0);
        return true;
      },
      [&] {
        HWND dialog = FindThreadWindow(L"LumvikUpdateDialog");
        if (dialog == nullptr || ModelOf(dialog)->title != UiText(L"newUpdateTitle")) return false;
        prompts.push_back(ModelOf(dialog)->title);
        // Combined with the expectation below, this requires the main window to be disabled under
        // both prompts.
        enabledUnderAPrompt = enabledUnderAPrompt || IsWindowEnabled(hwnd) != FALSE;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_DIALOG_NO, BN_CLICKED), 0);
        return true;
      },
  });
  // The box's text is checked later, through what AnswerBox recorded.
  ShowOperationError(L"Falha qualquer.");
  EXPECT_EQ(mainWindow.modalDepth, 0);
  PumpUntilDone(script);
  EXPECT_FALSE(script.timedOut());
  EXPECT_TRUE(disabledUnderTheBox);
  EXPECT_FALSE(dialogOverTheBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Falha qualquer.");
  EXPECT_EQ(prompts, (std::vector<std::wstring>{L"New launcher version available", UiText(L"newUpdateTitle")}));
  EXPECT_FALSE(enabledUnderAPrompt);
  EXPECT_EQ(selfUpdate.declinedVersion, L"0.3.0.11");
  EXPECT_EQ(gameCheck.promptedKey, GameUpdatePromptKey());
  EXPECT_EQ(mainWindow.modalDepth, 0);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
}

// A dialog that closes while a message box beneath it is still open leaves the main window
// disabled: the box still owns it, and gives it back when it goes.
TEST_F(MainWindowDialogs, AClosingDialogLeavesTheMainWindowToTheBoxBeneathIt) {
  bool enabledAfterTheDialog = true;
  std::vector<SeenBox> boxes;
  TimerScript script({
      [&] {
        if (FindThreadWindow(L"#32770") == nullptr) return false;
        UpdateDialogModel model;
        model.title = L"over the box";
        RunUpdateDialog(model);  // the next step answers it from inside its loop
        // This is read right after RunUpdateDialog returns, while the message box is still open.
        enabledAfterTheDialog = IsWindowEnabled(hwnd) != FALSE;
        return true;
      },
      [&] {
        HWND dialog = FindThreadWindow(L"LumvikUpdateDialog");
        if (dialog == nullptr) return false;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_DIALOG_NO, BN_CLICKED), 0);
        return true;
      },
      [&] { return AnswerBox(IDOK, boxes); },
  });
  ShowOperationError(L"Falha qualquer.");
  PumpUntilDone(script);
  EXPECT_FALSE(script.timedOut());
  EXPECT_FALSE(enabledAfterTheDialog);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
}

}  // namespace
}  // namespace lumvik::launcher
