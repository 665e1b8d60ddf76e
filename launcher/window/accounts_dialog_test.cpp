// The saved-accounts dialog in the process, under Xvfb, against a scratch configuration folder
// and the real protected accounts file. Its modal loop and the boxes it opens are driven from
// a thread timer that ticks inside them.
#include "launcher/window/accounts_dialog.h"

#include <gtest/gtest.h>

#include "launcher/core/client_folder.h"
#include "launcher/core/game_start.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/window/accounts_dialog_texts.h"
#include "launcher/window/testing/account_samples.h"
#include "launcher/window/testing/dialog_driver.h"

namespace lumvik::launcher {
namespace {

using testing::AnswerBox;
using testing::DialogOwner;
using testing::FindThreadWindow;
using testing::SeenBox;
using testing::TimerScript;
using testing::WindowText;
using Step = TimerScript::Step;

// Finds the dialog by its window class on this thread; it returns null before the dialog opens and
// after it is destroyed.
HWND Dialog() { return FindThreadWindow(L"LumvikAccountsDialog"); }
// The dialog keeps its state pointer in GWLP_USERDATA. The tests read selectedIndex, classChoice
// and accounts straight from it.
AccountsDialogState* State() {
  return reinterpret_cast<AccountsDialogState*>(GetWindowLongPtrW(Dialog(), GWLP_USERDATA));
}
HWND Child(int id) { return GetDlgItem(Dialog(), id); }
std::wstring TextOf(int id) { return WindowText(Child(id)); }
bool Enabled(int id) { return IsWindowEnabled(Child(id)) != FALSE; }
void Set(int id, const std::wstring& text) { SetWindowTextW(Child(id), text.c_str()); }
// Sends the command straight to the dialog, as the button would, so the handler runs even for a
// disabled button. That lets tests check the handler's own guards, such as remove or play with no
// selection.
void Click(int id) { SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Child(id))); }
// LB_SETCURSEL does not notify the parent, so the LBN_SELCHANGE a user's click would cause is sent
// by hand.
void Select(int index) {
  SendMessageW(Child(IDC_ACCOUNT_LIST), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(IDC_ACCOUNT_LIST, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(Child(IDC_ACCOUNT_LIST)));
}
int ListCount() { return static_cast<int>(SendMessageW(Child(IDC_ACCOUNT_LIST), LB_GETCOUNT, 0, 0)); }
int ListSelection() { return static_cast<int>(SendMessageW(Child(IDC_ACCOUNT_LIST), LB_GETCURSEL, 0, 0)); }
std::wstring ListText(int index) {
  // Room for the short list texts these tests store.
  wchar_t text[600] = L"";
  SendMessageW(Child(IDC_ACCOUNT_LIST), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}
// A step that waits for the dialog and then does something.
Step OnDialog(std::function<void()> action) {
  // Returns false while the dialog is not open yet, so the step waits for a later tick. It returns
  // true once the action has run.
  return [action = std::move(action)] {
    if (Dialog() == nullptr) return false;
    action();
    return true;
  };
}
// Posted to the focused list rather than sent, so the dialog's modal loop handles the key. The
// tests expect this to close with kAccountChoiceClosed.
Step PressEscape() {
  return OnDialog([] { PostMessageW(Child(IDC_ACCOUNT_LIST), WM_KEYDOWN, VK_ESCAPE, 0); });
}

using testing::Printable255;

SavedAccount Account(const std::wstring& login, const std::wstring& password, const std::wstring& description = L"",
                     int classIndex = 0) {
  return testing::MakeAccount(login, password, description, classIndex);
}

class AccountsDialog : public ::testing::Test {
 protected:
  // The config path moves into the scratch folder, which is where StorePath puts accounts.dat.
  // English makes the expected box texts and labels English.
  void SetUp() override {
    launcherPaths.configPath = folder / L"lumvik-launcher.ini";
    launcherSettings.uiLanguage = L"en";
  }
  // Restores the globals that were copied into savedPaths_ and savedSettings_ when the fixture was
  // built, before SetUp changed them.
  void TearDown() override {
    launcherPaths = savedPaths_;
    launcherSettings = savedSettings_;
  }
  std::wstring StorePath() const { return folder / L"accounts.dat"; }
  // Writes the file directly, without the dialog.
  void Store(const std::vector<SavedAccount>& accounts) { ASSERT_TRUE(SaveSavedAccounts(StorePath(), accounts)); }
  std::vector<SavedAccount> ReadBack() const {
    std::vector<SavedAccount> accounts;
    EXPECT_TRUE(LoadSavedAccounts(StorePath(), accounts));
    return accounts;
  }
  // Runs the dialog with the steps; the result, and what was chosen in chosen.
  AccountChoice Run(bool playMode, std::vector<Step> steps) {
    // The script exists before the dialog opens, so its timer ticks inside the dialog's modal
    // loop. Afterwards every run must show all steps done, none timed out, no dialog window left,
    // the owner enabled again and modalDepth back to 0.
    TimerScript script(std::move(steps));
    const AccountChoice choice = OpenAccountsDialog(playMode, chosen);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.timedOut());
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    EXPECT_EQ(mainWindow.modalDepth, 0);
    return choice;
  }
  // Answers the next message box with the given button and records the box in boxes.
  Step Answer(int button) {
    return [this, button] { return AnswerBox(button, boxes); };
  }

  LauncherPaths savedPaths_ = launcherPaths;
  LauncherSettings savedSettings_ = launcherSettings;
  testing::ScratchFolder folder{L"accounts-dialog"};
  testing::RecordingWindowServices services;
  DialogOwner owner;
  SavedAccount chosen;
  std::vector<SeenBox> boxes;
};

// Neither a missing file nor an empty one opens a window in play mode; both play without an
// account at once. The watch step returns false, so it keeps checking. It would destroy any dialog
// it found and flag it.
TEST_F(AccountsDialog, PlayModeWithoutAccountsPlaysAtOnceWithoutAWindow) {
  bool dialogSeen = false;
  TimerScript watch({[&] {
    if (Dialog() != nullptr) {
      dialogSeen = true;
      DestroyWindow(Dialog());
    }
    return false;
  }});
  EXPECT_EQ(OpenAccountsDialog(true, chosen), kAccountChoicePlayWithout);
  Store({});
  EXPECT_EQ(OpenAccountsDialog(true, chosen), kAccountChoicePlayWithout);
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(mainWindow.modalDepth, 0);
}

// For each case the garbage file gives one Portuguese load error. Play mode then asks Yes/No with
// No as the default: Yes plays without an account, No closes. Outside play mode nothing is asked
// and the dialog closes. In every case the file's bytes stay as written.
TEST_F(AccountsDialog, AnUnreadableFileAsksInPlayModeAndIsLeftUntouched) {
  const std::string garbage = "not a protected accounts file";
  testing::WriteBytes(StorePath(), garbage);
  launcherSettings.uiLanguage = L"pt";
  struct Case {
    bool playMode;
    int answer;
    AccountChoice expected;
  } cases[] = {{true, IDYES, kAccountChoicePlayWithout}, {true, IDNO, kAccountChoiceClosed}, {false, 0, kAccountChoiceClosed}};
  for (const Case& c : cases) {
    boxes.clear();
    services.errors.clear();
    std::vector<Step> steps;
    if (c.answer != 0) steps.push_back(Answer(c.answer));
    TimerScript script(std::move(steps));
    EXPECT_EQ(OpenAccountsDialog(c.playMode, chosen), c.expected);
    EXPECT_TRUE(script.finished());
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], accounts_text::kLoadFailed.pt);
    ASSERT_EQ(boxes.size(), c.answer != 0 ? 1u : 0u);
    if (c.answer != 0) {
      EXPECT_EQ(boxes[0].caption, L"Lumvik");
      EXPECT_EQ(boxes[0].text, L"Jogar sem conta salva?");
      EXPECT_TRUE(boxes[0].hasYes && boxes[0].hasNo);
      EXPECT_EQ(boxes[0].defaultButton, IDNO);
      EXPECT_EQ(boxes[0].owner, owner.hwnd());
    }
    std::string bytes;
    ASSERT_TRUE(testing::ReadBytes(StorePath(), bytes));
    EXPECT_EQ(bytes, garbage);
    EXPECT_EQ(mainWindow.modalDepth, 0);
  }
}

// The first account is selected on open and the password field starts empty, even though a
// password is stored. Changing the description disables play until a save. A save with nothing
// typed keeps the stored password. A typed password is saved, the field is cleared afterwards, and
// the other account's password is untouched.
TEST_F(AccountsDialog, ShowsLoginAndDescriptionNeverThePasswordAndKeepsItUnlessRetyped) {
  Store({Account(L"hero1", L"pw-one", L"Main", 2), Account(L"hero2", L"pw-two")});
  std::vector<std::wstring> seen;
  const AccountChoice choice = Run(
      true, {OnDialog([&] {
               EXPECT_EQ(ListCount(), 2);
               EXPECT_EQ(ListText(0), L"Main  \u00B7  Mage");
               EXPECT_EQ(ListSelection(), 0);
               EXPECT_EQ(TextOf(IDC_ACCOUNT_LOGIN), L"hero1");
               EXPECT_EQ(TextOf(IDC_ACCOUNT_DESCRIPTION), L"Main");
               EXPECT_EQ(TextOf(IDC_ACCOUNT_PASSWORD), L"");
               EXPECT_EQ(TextOf(IDC_ACCOUNT_CLASS), L"Mage  \u25BE");
               EXPECT_TRUE(Enabled(IDC_PLAY_WITH_ACCOUNT) && Enabled(IDC_ACCOUNT_REMOVE));
               EXPECT_EQ(GetFocus(), Child(IDC_ACCOUNT_LIST));
               Select(1);
               EXPECT_EQ(TextOf(IDC_ACCOUNT_LOGIN), L"hero2");
               EXPECT_EQ(TextOf(IDC_ACCOUNT_DESCRIPTION), L"");
               EXPECT_EQ(TextOf(IDC_ACCOUNT_PASSWORD), L"");
               Set(IDC_ACCOUNT_DESCRIPTION, L"Alt");
               EXPECT_FALSE(Enabled(IDC_PLAY_WITH_ACCOUNT));  // unsaved edits cannot be played
               Click(IDC_ACCOUNT_SAVE);
               EXPECT_TRUE(Enabled(IDC_PLAY_WITH_ACCOUNT));
               EXPECT_EQ(ListText(1), L"Alt  \u00B7  Not specified");
               EXPECT_EQ(ListSelection(), 1);
               auto stored = ReadBack();
               EXPECT_EQ(stored[1].description, L"Alt");
               EXPECT_EQ(stored[1].password.view(), L"pw-two");
               Set(IDC_ACCOUNT_PASSWORD, L"pw-new");
               Click(IDC_ACCOUNT_SAVE);
               EXPECT_EQ(TextOf(IDC_ACCOUNT_PASSWORD), L"");
               stored = ReadBack();
               EXPECT_EQ(stored[1].password.view(), L"pw-new");
               EXPECT_EQ(stored[0].password.view(), L"pw-one");
             }),
       PressEscape()});
  EXPECT_EQ(choice, kAccountChoiceClosed);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(chosen.login, L"");
}

// Each case adds a new account and saves it. Each of the six refused cases raises one warning box,
// answered with OK, and only the valid 255-character entry reaches the file. The steps hold c by
// reference into cases, which outlives Run.
TEST_F(AccountsDialog, BrokenCredentialsAreRefusedWithTheWarning) {
  const std::wstring printable255 = Printable255();
  struct Case {
    std::wstring login, password;
    bool accepted;
  } cases[] = {
      {L"hero", L"", false},
      {L"hero ", L"pw", false},
      {L"he:ro", L"pw", false},
      {L"hero", L"p\"w", false},
      {std::wstring(256, L'a'), L"pw", false},
      {L"hero", std::wstring(256, L'b'), false},
      {printable255, printable255, true},
  };
  std::vector<Step> steps;
  for (const Case& c : cases) {
    steps.push_back(OnDialog([&c] {
      Click(IDC_ACCOUNT_ADD);
      Set(IDC_ACCOUNT_LOGIN, c.login);
      Set(IDC_ACCOUNT_PASSWORD, c.password);
      Click(IDC_ACCOUNT_SAVE);
    }));
    if (!c.accepted) steps.push_back(Answer(IDOK));
  }
  steps.push_back(PressEscape());
  Run(false, std::move(steps));
  ASSERT_EQ(boxes.size(), 6u);
  for (const SeenBox& box : boxes) {
    EXPECT_EQ(box.caption, L"Saved accounts");
    EXPECT_EQ(box.text, accounts_text::kCredentialsWarning.en);
  }
  const auto stored = ReadBack();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].login, printable255);
  EXPECT_EQ(stored[0].password.view(), printable255);
}

// The 65th account raises the limit box, answered with OK. Then editing index 63's description
// saves, and the file keeps 64 accounts.
TEST_F(AccountsDialog, TheSixtyFifthAccountIsRefusedButOneOfSixtyFourCanBeEdited) {
  std::vector<SavedAccount> full;
  for (int i = 0; i < 64; ++i) full.push_back(Account(L"login" + std::to_wstring(i), L"pw"));
  Store(full);
  Run(false, {OnDialog([] {
                Click(IDC_ACCOUNT_ADD);
                Set(IDC_ACCOUNT_LOGIN, L"extra");
                Set(IDC_ACCOUNT_PASSWORD, L"pw");
                Click(IDC_ACCOUNT_SAVE);
              }),
              Answer(IDOK), OnDialog([] {
                Select(63);
                Set(IDC_ACCOUNT_DESCRIPTION, L"last");
                Click(IDC_ACCOUNT_SAVE);
              }),
              PressEscape()});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Limit of 64 accounts.");
  const auto stored = ReadBack();
  ASSERT_EQ(stored.size(), 64u);
  EXPECT_EQ(stored[63].description, L"last");
}

// Answering No keeps the account. Answering Yes removes it and leaves nothing selected, the remove
// button disabled and the login field empty. In the second run, removing index 2 of three selects
// index 0, not a neighbour.
TEST_F(AccountsDialog, RemovingAsksAndThenSelectsTheFirstOrNothing) {
  Store({Account(L"only", L"pw")});
  Run(false, {OnDialog([] { Click(IDC_ACCOUNT_REMOVE); }), Answer(IDNO), OnDialog([] {
                EXPECT_EQ(ListCount(), 1);
                Click(IDC_ACCOUNT_REMOVE);
              }),
              Answer(IDYES), OnDialog([] {
                EXPECT_EQ(ListCount(), 0);
                EXPECT_EQ(ListSelection(), -1);
                EXPECT_EQ(State()->selectedIndex, -1);
                EXPECT_FALSE(Enabled(IDC_ACCOUNT_REMOVE));
                EXPECT_EQ(TextOf(IDC_ACCOUNT_LOGIN), L"");
              }),
              PressEscape()});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, L"Remove account");
  EXPECT_EQ(boxes[0].text, L"Remove this saved account?");
  EXPECT_EQ(boxes[0].defaultButton, IDNO);
  EXPECT_TRUE(ReadBack().empty());

  Store({Account(L"a", L"1"), Account(L"b", L"2"), Account(L"c", L"3")});
  Run(false, {OnDialog([] {
                Select(2);
                Click(IDC_ACCOUNT_REMOVE);
              }),
              Answer(IDYES), OnDialog([] {
                EXPECT_EQ(ListCount(), 2);
                EXPECT_EQ(ListSelection(), 0);
                EXPECT_EQ(TextOf(IDC_ACCOUNT_LOGIN), L"a");
              }),
              PressEscape()});
  const auto stored = ReadBack();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].login, L"b");
}

// Stored 11 shows as Martyr and sets classChoice 8, so saving it unchanged writes 8. Stored 20
// shows "Not specified" and saves as 0.
TEST_F(AccountsDialog, ClassElevenShowsMartyrAndSavesEightTwentyShowsNone) {
  Store({Account(L"a", L"1", L"", 11), Account(L"b", L"2", L"", 20)});
  Run(false, {OnDialog([] {
                EXPECT_EQ(ListText(0), L"a  \u00B7  Martyr");
                EXPECT_EQ(ListText(1), L"b  \u00B7  Not specified");
                EXPECT_EQ(State()->classChoice, 8);
                EXPECT_EQ(TextOf(IDC_ACCOUNT_CLASS), L"Martyr  \u25BE");
                Click(IDC_ACCOUNT_SAVE);
                Select(1);
                EXPECT_EQ(State()->classChoice, 0);
                EXPECT_EQ(TextOf(IDC_ACCOUNT_CLASS), L"Not specified  \u25BE");
                Click(IDC_ACCOUNT_SAVE);
              }),
              PressEscape()});
  const auto stored = ReadBack();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].classIndex, 8);
  EXPECT_EQ(stored[1].classIndex, 0);
}

// Clicking the class button opens a menu whose own loop blocks the first step until the menu
// closes.
TEST_F(AccountsDialog, TheClassMenuSetsTheChoiceAndHoldsPlayBack) {
  Store({Account(L"a", L"1")});
  bool menuSeen = false;
  const AccountChoice choice = Run(
      true, {OnDialog([] { Click(IDC_ACCOUNT_CLASS); }),
             [&] {
               // Inside the menu's own loop: three steps down from no selection, then Enter.
               menuSeen = FindThreadWindow(L"#32768") != nullptr;
               if (!menuSeen) return false;
               for (int i = 0; i < 3; ++i) PostMessageW(Dialog(), WM_KEYDOWN, VK_DOWN, 0);
               PostMessageW(Dialog(), WM_KEYDOWN, VK_RETURN, 0);
               return true;
             },
             OnDialog([] {
               EXPECT_EQ(State()->classChoice, 2);
               EXPECT_EQ(TextOf(IDC_ACCOUNT_CLASS), L"Mage  \u25BE");
               // A class change is an unsaved edit, so playing stays disabled until the save.
               EXPECT_FALSE(Enabled(IDC_PLAY_WITH_ACCOUNT));
               Click(IDC_ACCOUNT_SAVE);
               EXPECT_TRUE(Enabled(IDC_PLAY_WITH_ACCOUNT));
             }),
             PressEscape()});
  EXPECT_EQ(choice, kAccountChoiceClosed);
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(ReadBack()[0].classIndex, 2);
}

// Once the store path becomes a folder, every save fails with a box. After a failed edit, the
// selection, list text and live accounts stay as before, while the field keeps the typed text. A
// failed add leaves selectedIndex at -1 and the list at two entries. Remove and play do nothing
// without a selection. A confirmed removal whose save fails keeps both accounts. Boxes 0 and 3 are
// save failures; between them are the second failure and the removal question.
TEST_F(AccountsDialog, AFailedSaveKeepsListSelectionAndScreen) {
  Store({Account(L"first", L"pw1"), Account(L"second", L"pw2", L"two")});
  const std::wstring store = StorePath();
  const AccountChoice choice = Run(
      true,
      {OnDialog([&] {
         // A folder where the file must go: every save from now on fails.
         ASSERT_TRUE(DeleteFileW(store.c_str()));
         ASSERT_TRUE(CreateDirectoryW(store.c_str(), nullptr));
         Select(1);
         Set(IDC_ACCOUNT_DESCRIPTION, L"edited");
         Click(IDC_ACCOUNT_SAVE);
       }),
       Answer(IDOK), OnDialog([] {
         EXPECT_EQ(State()->selectedIndex, 1);
         EXPECT_EQ(ListSelection(), 1);
         EXPECT_EQ(ListText(1), L"two  \u00B7  Not specified");
         EXPECT_EQ(State()->accounts[1].description, L"two");
         EXPECT_EQ(TextOf(IDC_ACCOUNT_DESCRIPTION), L"edited");
         Click(IDC_ACCOUNT_ADD);
         Set(IDC_ACCOUNT_LOGIN, L"third");
         Set(IDC_ACCOUNT_PASSWORD, L"pw3");
         Click(IDC_ACCOUNT_SAVE);
       }),
       Answer(IDOK), OnDialog([] {
         // The new account's index is not the selection: nothing was saved.
         EXPECT_EQ(State()->selectedIndex, -1);
         EXPECT_EQ(State()->accounts.size(), 2u);
         EXPECT_EQ(ListCount(), 2);
         EXPECT_EQ(TextOf(IDC_ACCOUNT_LOGIN), L"third");
         Click(IDC_ACCOUNT_REMOVE);         // no selection: nothing to remove
         Click(IDC_PLAY_WITH_ACCOUNT);      // no selection: nothing to play
         EXPECT_NE(Dialog(), nullptr);
         Select(0);
         Click(IDC_ACCOUNT_REMOVE);
       }),
       Answer(IDYES), Answer(IDOK), OnDialog([] {
         EXPECT_EQ(State()->accounts.size(), 2u);
         EXPECT_EQ(ListCount(), 2);
         EXPECT_EQ(State()->selectedIndex, 0);
         Click(IDC_PLAY_WITH_ACCOUNT);
       })});
  EXPECT_EQ(choice, kAccountChoicePlayWith);
  EXPECT_EQ(chosen.login, L"first");
  EXPECT_EQ(chosen.password.view(), L"pw1");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, L"Could not save accounts. Previous data was preserved.");
  EXPECT_EQ(boxes[3].text, L"Could not save accounts. Previous data was preserved.");
  RemoveDirectoryW(store.c_str());
}

// A complete x64 client whose executable is the recording stand-in.
struct RecordingClient {
  // Builds client data with an update folder and copies the recorder executable in as ZOR_x64.exe.
  // root is the folder's final path, which the recorded path is compared against.
  RecordingClient() {
    testing::MakeClientData(folder.path());
    testing::MakeFolders(folder / L"update");
    copied = CopyFileW(testing::ClientFixture(L"x64", L"recorder.exe").c_str(),
                       (folder / L"update\\ZOR_x64.exe").c_str(), FALSE) != FALSE;
    root = FinalFolderPath(folder.path());
  }
  std::wstring record() const { return folder / L"update\\launch-record.txt"; }
  std::wstring WaitForRecord() const { return testing::WaitForLaunchRecord(record()); }
  testing::ScratchFolder folder{L"accounts-dialog-client"};
  bool copied = false;
  std::wstring root;
};

// Playing with the selected account copies it into chosen. LaunchGame then starts the recorder
// with "user:" and "pwd:" arguments. The expected record is the quoted executable and the two
// arguments, then the update folder on a second line.
TEST_F(AccountsDialog, PlayingWithTheChosenAccountStartsTheClientWithItsLogin) {
  RecordingClient client;
  ASSERT_TRUE(client.copied);
  Store({Account(L"other", L"x"), Account(L"hero_01", L"s3cr3t!#", L"Main", 1)});
  const AccountChoice choice = Run(true, {OnDialog([] {
                                     Select(1);
                                     Click(IDC_PLAY_WITH_ACCOUNT);
                                   })});
  ASSERT_EQ(choice, kAccountChoicePlayWith);
  EXPECT_EQ(chosen.description, L"Main");
  EXPECT_EQ(chosen.classIndex, 1);
  // What the main action does with the choice.
  std::wstring error;
  ASSERT_TRUE(LaunchGame({client.folder / L"update", L"x64"}, &chosen, error)) << error;
  const std::wstring exe = client.root + L"\\update\\ZOR_x64.exe";
  EXPECT_EQ(client.WaitForRecord(), L"\"" + exe + L"\" user:hero_01 pwd:s3cr3t!#\n" + client.root + L"\\update\n");
}

// Play-without in play mode gives its choice. Outside play mode both play buttons are hidden, and
// the close button gives kAccountChoiceClosed, as does WM_CLOSE in play mode. None of the three
// fills chosen.
TEST_F(AccountsDialog, PlayWithoutAccountAndCloseGiveTheirChoice) {
  Store({Account(L"a", L"1")});
  EXPECT_EQ(Run(true, {OnDialog([] {
                  EXPECT_TRUE(GetWindowLongW(Child(IDC_PLAY_WITHOUT_ACCOUNT), GWL_STYLE) & WS_VISIBLE);
                  Click(IDC_PLAY_WITHOUT_ACCOUNT);
                })}),
            kAccountChoicePlayWithout);
  EXPECT_EQ(Run(false, {OnDialog([] {
                  EXPECT_FALSE(GetWindowLongW(Child(IDC_PLAY_WITH_ACCOUNT), GWL_STYLE) & WS_VISIBLE);
                  EXPECT_FALSE(GetWindowLongW(Child(IDC_PLAY_WITHOUT_ACCOUNT), GWL_STYLE) & WS_VISIBLE);
                  Click(IDC_ACCOUNTS_CLOSE);
                })}),
            kAccountChoiceClosed);
  EXPECT_EQ(Run(true, {OnDialog([] { PostMessageW(Dialog(), WM_CLOSE, 0, 0); })}), kAccountChoiceClosed);
  EXPECT_EQ(chosen.login, L"");
}

TEST_F(AccountsDialog, StaysInsideTheWorkAreaOfAMainWindowPartlyOffTheMonitor) {
  Store({Account(L"a", L"1")});
  // Moves the owner far up and left of the monitor origin. The dialog's rectangle must still fall
  // within the work area of the monitor nearest the owner.
  SetWindowPos(owner.hwnd(), nullptr, -1000, -700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT placed{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
  Run(false, {OnDialog([&] {
        GetWindowRect(Dialog(), &placed);
        DestroyWindow(Dialog());
      })});
  EXPECT_GE(placed.left, monitor.rcWork.left);
  EXPECT_GE(placed.top, monitor.rcWork.top);
  EXPECT_LE(placed.right, monitor.rcWork.right);
  EXPECT_LE(placed.bottom, monitor.rcWork.bottom);
}

// Each instance is an interface language and a DPI scale.
class AccountsDialogRender : public ::testing::TestWithParam<std::tuple<const wchar_t*, float>> {};

TEST_P(AccountsDialogRender, ScreenshotShowsHeaderListAndControls) {
  const auto [language, scale] = GetParam();
  // Not a fixture test, so it saves, sets and restores the global paths and settings itself.
  const LauncherPaths savedPaths = launcherPaths;
  const LauncherSettings savedSettings = launcherSettings;
  testing::ScratchFolder folder(L"accounts-render");
  launcherPaths.configPath = folder / L"lumvik-launcher.ini";
  launcherSettings.uiLanguage = language;
  testing::RecordingWindowServices services;
  DialogOwner owner(scale);
  ASSERT_TRUE(SaveSavedAccounts(folder / L"accounts.dat",
                                {Account(L"hero_01", L"pw", L"Main", 1), Account(L"healer", L"pw", L"", 3),
                                 Account(L"reaper9", L"pw", L"Alt", 9), Account(L"odd", L"pw", L"", 11)}));
  // Converts units to pixels with truncation; at 1.5, px(73) is 109.
  auto px = [scale = scale](float v) { return static_cast<int>(v * scale); };
  bool saved = false;
  SavedAccount chosen;
  TimerScript script({OnDialog([&] {
    HWND dialog = Dialog();
    RECT client{};
    GetClientRect(dialog, &client);
    // The client size is rounded, not truncated: 820 units at 1.5 gives 1230 pixels.
    EXPECT_EQ(client.right, static_cast<int>(820 * scale + 0.5f));
    EXPECT_EQ(client.bottom, static_cast<int>(530 * scale + 0.5f));
    OffscreenCanvas canvas(client.right, client.bottom);
    ASSERT_TRUE(canvas.ok());
    testing::CaptureClient(dialog, canvas);
    // Pixels are compared without alpha. y 10 lies inside the 72-unit header, y 73 inside the
    // accent line (72 to 74), and x 810 right of every control, which end at 795. The first row is
    // selected on open, so its accent bar shows 2 pixels inside the list's left edge.
    EXPECT_EQ(canvas.Pixel(px(600), px(10)), 0x11141Au);  // header band
    EXPECT_EQ(canvas.Pixel(px(600), px(73)), 0x0097F2u);  // accent line
    EXPECT_EQ(canvas.Pixel(px(810), px(300)), 0x14171Du); // background
    EXPECT_EQ(canvas.Pixel(px(24) + 2, px(124) + px(30)), 0x0097F2u);  // the selected item's accent bar
    // More than 50 pixels in the heading's area differ from the band colour, so the caption text
    // was drawn.
    EXPECT_GT(canvas.CountOtherThan(px(76), px(20), px(300), px(35), 0x11141A), 50);  // the heading
    // For example, English at 1.5 gives "accounts-dialog-en-150".
    const std::wstring name = std::wstring(L"accounts-dialog-") + language + L"-" +
                              std::to_wstring(static_cast<int>(scale * 100));
    saved = testing::SaveArtefact(canvas, name);
    DestroyWindow(dialog);
  })});
  // The result is not checked; the step destroys the dialog after capturing it.
  OpenAccountsDialog(true, chosen);
  EXPECT_TRUE(saved);
  launcherPaths = savedPaths;
  launcherSettings = savedSettings;
}

// Three languages by two scales give six renders.
INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, AccountsDialogRender,
                         ::testing::Combine(::testing::Values(L"pt", L"en", L"es"), ::testing::Values(1.0f, 1.5f)),
                         testing::LanguageAndScaleName);

}  // namespace
}  // namespace lumvik::launcher
