/*
 * Tests the settings page against a real top-level window that is never shown, whose child
 * controls carry the page's ids, so the page reads and writes actual combo boxes, trackbars and
 * buttons. Each test builds client folders in a scratch folder and points launcherPaths and
 * launcherSettings there. It then drives the page through OpenSettingsPage,
 * EnterInstallDestinationMode, HandleSettingsCommand and HandleVolumeScroll. Afterwards it checks
 * the client's settings file byte for byte, the configuration as loaded back from disk, and the
 * errors recorded by RecordingWindowServices. The page works on the shared globals mainWindow,
 * workerRun, launcherSettings and launcherPaths, so the fixture resets them on both sides of every
 * test. Install tests start a recorded worker program and pump this window's messages until its
 * exit message ends the run.
 */
#include "launcher/window/settings_page.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/testing/child_standin.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/test_hooks_window.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

using testing::Exists;
using testing::FileBytes;
using testing::PutFile;

// VerticalSync=2 reads as on and would be written back as 1: a save that rewrites unchanged
// values shows.
const std::string kClientFile =
    "[Video]\r\nRenderWid = 1920 ; wide\r\nRenderHei=1080\r\nScreenMode=2\r\nVerticalSync=2\r\n"
    "[Audio]\r\nMusic=30\r\nSound=70\r\nEnvSound=10\r\nEnableMusic=0\r\nEnableSound=1\r\n"
    "[Language]\r\nlang=en\r\n";

// A top-level window holding the page's controls under their ids, standing in for the main
// window: it also ends worker runs as the main window does.
class PageWindow {
 public:
  // Common controls are initialised before any trackbar is created. The window class is registered
  // once per process through the static local, so later fixtures reuse it.
  PageWindow() {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &PageWindow::Procedure;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"LumvikSettingsPageTestWindow";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // The page functions find their window through mainWindow, so this window and the module
    // instance are put there before the controls are created.
    hwnd = CreateWindowExW(0, L"LumvikSettingsPageTestWindow", L"", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 810,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    mainWindow.hwnd = hwnd;
    mainWindow.instance = GetModuleHandleW(nullptr);
    // Every button id the page handles gets an owner-drawn button; the tests read the switches'
    // states back from the button text.
    for (int id : {IDC_OPEN_FOLDER, IDC_BROWSE, IDC_VSYNC, IDC_SAVE, IDC_SETTINGS_CANCEL, IDC_ARCH_X86, IDC_ARCH_X64,
                   IDC_GAME_LANG_PT, IDC_GAME_LANG_EN, IDC_GAME_LANG_ES, IDC_MUSIC_TOGGLE, IDC_SOUND_TOGGLE}) {
      CreateMainControl(id, L"BUTTON", BS_OWNERDRAW);
    }
    CreateMainControl(IDC_FOLDER_EDIT, L"EDIT", WS_BORDER | ES_AUTOHSCROLL);
    for (int id : {IDC_RESOLUTION, IDC_DISPLAY_MODE}) CreateMainControl(id, L"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL);
    // The range is set to 0–100 so that a position such as 85 is kept exactly as sent.
    for (int id : {IDC_MUSIC_VOLUME, IDC_SOUND_VOLUME, IDC_AMBIENT_VOLUME}) {
      HWND bar = CreateMainControl(id, TRACKBAR_CLASSW, TBS_NOTICKS);
      SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    }
  }
  // Destroying the window leaves posted worker-line messages in the queue. Each one carries a heap
  // WorkerLineBatch in lParam that only the handler frees, so the leftovers are deleted here.
  ~PageWindow() {
    DestroyWindow(hwnd);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_WORKER_LINE, WM_WORKER_LINE, PM_REMOVE)) {
      delete reinterpret_cast<WorkerLineBatch*>(msg.lParam);
    }
  }
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  // Dispatches every queued message of the thread, so that WM_WORKER_LINE and WM_WORKER_EXITED
  // reach Procedure, and tests the condition after each drain. The tests assert on its result.
  template <class Condition>
  bool PumpUntil(Condition condition) {
    return testing::WaitFor([&] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      return condition();
    });
  }

  HWND hwnd = nullptr;

 private:
  // Ends worker runs as the main window does: line batches go to HandleWorkerLineMessage, and the
  // exit code in wParam goes to FinishWorkerRun.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_WORKER_LINE) {
      HandleWorkerLineMessage(lp);  // a batch of lines, freed there
      return 0;
    }
    if (msg == WM_WORKER_EXITED) {
      FinishWorkerRun(static_cast<DWORD>(wp));
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
};

class SettingsPage : public ::testing::Test {
 protected:
  // The paths point into the scratch folder before anything loads or stores configuration. The
  // written configuration gives saves an existing file to update and gives the refusal tests bytes
  // to compare.
  void SetUp() override {
    launcherPaths.launcherDir = scratch.path();
    launcherPaths.configPath = scratch / L"lumvik-launcher.ini";
    launcherPaths.contentIniPath = scratch / L"content.ini";
    launcherSettings = LauncherSettings{};
    workerRun = WorkerRunState{};
    ResetPage();
    testing::WriteBytes(launcherPaths.configPath,
                        "[Launcher]\r\n[Update]\r\nCatalogUrl=https://localhost/latest.json\r\n");
    services.hwnd = window.hwnd;
  }
  // A run that is still going is ended: its job is terminated and its reader thread gets up to
  // 5000 ms before workerRun is reset. The hooks are cleared because their lambdas capture the
  // finished test's locals by reference.
  void TearDown() override {
    if (workerRun.job) TerminateJobObject(workerRun.job.get(), 1223);
    if (workerRun.readerThread) WaitForSingleObject(workerRun.readerThread.get(), 5000);
    workerRun = WorkerRunState{};
    SetFolderOpenHook(nullptr);
    SetInstallPreparedHook(nullptr);
    ResetPage();
    launcherSettings = LauncherSettings{};
    launcherPaths = LauncherPaths{};
  }
  // Puts back every mainWindow field the page writes, so one test's edits never reach the next.
  void ResetPage() {
    mainWindow.settingsPage = mainWindow.installDestinationMode = false;
    mainWindow.settingsFolder.clear();
    mainWindow.statusText.clear();
    mainWindow.pendingGameLanguage = L"pt";
    mainWindow.video = VideoSettings{};
    mainWindow.audio = AudioSettings{};
  }

  // A complete x64 client below the scratch folder, with the given settings file (none: "").
  std::wstring Client(const std::wstring& name, const std::string& settings) {
    // Client data plus the x64 program in update make a complete client. An empty settings string
    // writes no file, and the canonical root is returned because that is the form the page shows
    // and stores.
    const std::wstring root = scratch / name;
    testing::MakeClientData(root);
    testing::MakeFolders(root + L"\\update");
    CopyFileW(testing::ClientFixture(L"x64", L"ZOR_x64.exe").c_str(), (root + L"\\update\\ZOR_x64.exe").c_str(), FALSE);
    if (!settings.empty()) PutFile(SettingsFile(root), settings);
    return CanonicalClientRoot(root);
  }
  static std::wstring SettingsFile(const std::wstring& root) { return root + L"\\RoleSettings\\SystemSettings.ini"; }

  // Loads the configuration from disk, so a test sees what was actually written and not
  // launcherSettings in memory. A load failure fails the test with the loader's message.
  LauncherSettings Stored() {
    LauncherSettings stored;
    std::wstring error;
    EXPECT_TRUE(LoadLauncherSettings(launcherPaths.configPath, stored, error)) << WideToUtf8(error);
    return stored;
  }
  static int Selection(int id) { return static_cast<int>(SendMessageW(ControlWindow(id), CB_GETCURSEL, 0, 0)); }
  // CB_GETLBTEXT takes no length, so the 64-character buffer must outlast the longest row the
  // tests read.
  static std::wstring ItemText(int id, int index) {
    wchar_t text[64] = {};
    SendMessageW(ControlWindow(id), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }
  static int Position(int id) { return static_cast<int>(SendMessageW(ControlWindow(id), TBM_GETPOS, 0, 0)); }
  static bool Enabled(int id) { return IsWindowEnabled(ControlWindow(id)) != FALSE; }
  // Fails the test when the page does not claim the id.
  static void Press(int id) { EXPECT_TRUE(HandleSettingsCommand(id)) << id; }

  testing::ScratchFolder scratch{L"settings-page"};
  PageWindow window;
  testing::RecordingWindowServices services;
};

TEST_F(SettingsPage, OpensWithTheClientValuesOfTheGameFolder) {
  launcherSettings.root = Client(L"game", kClientFile);
  OpenSettingsPage();
  EXPECT_TRUE(mainWindow.settingsPage);
  EXPECT_EQ(GetControlText(IDC_FOLDER_EDIT), launcherSettings.root);
  EXPECT_EQ(mainWindow.settingsFolder, launcherSettings.root);
  EXPECT_EQ(SendMessageW(ControlWindow(IDC_RESOLUTION), CB_GETCOUNT, 0, 0), 6);
  // 1920 × 1080 is a fixed size, so the selection is its fixed row, index 2, while the sixth row
  // shows the file's own size. ScreenMode=2 selects row 2, and VerticalSync=2 shows the check
  // mark.
  EXPECT_EQ(Selection(IDC_RESOLUTION), 2);
  EXPECT_EQ(ItemText(IDC_RESOLUTION, 5), L"1920 \u00D7 1080");
  EXPECT_EQ(Selection(IDC_DISPLAY_MODE), 2);
  EXPECT_EQ(ItemText(IDC_DISPLAY_MODE, 3), UiText(L"fullscreen"));
  EXPECT_EQ(GetControlText(IDC_VSYNC), UiText(L"vsync") + L"  \u2713");
  EXPECT_EQ(Position(IDC_MUSIC_VOLUME), 30);
  EXPECT_EQ(Position(IDC_SOUND_VOLUME), 70);
  EXPECT_EQ(Position(IDC_AMBIENT_VOLUME), 10);
  // EnableMusic=0 shows the music switch off and EnableSound=1 shows the sound switch on.
  EXPECT_EQ(GetControlText(IDC_MUSIC_TOGGLE), UiText(L"musicOff"));
  EXPECT_EQ(GetControlText(IDC_SOUND_TOGGLE), UiText(L"soundOn"));
  EXPECT_EQ(mainWindow.pendingGameLanguage, L"en");
  // These are enabled because the folder holds a client; the empty-folder test expects them
  // disabled.
  for (int id : {IDC_RESOLUTION, IDC_DISPLAY_MODE, IDC_VSYNC, IDC_MUSIC_VOLUME, IDC_MUSIC_TOGGLE}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }

  // A size that is not one of the fixed ones is the sixth row.
  PutFile(SettingsFile(launcherSettings.root), "[Video]\r\nRenderWid=1366\r\nRenderHei=768\r\n");
  // Reloading replaces every value on the page. This file has no Audio or Language section, so
  // those fall back to their defaults.
  LoadSettingsPage(launcherSettings.root);
  EXPECT_EQ(Selection(IDC_RESOLUTION), 5);
  EXPECT_EQ(ItemText(IDC_RESOLUTION, 5), L"1366 \u00D7 768");
  EXPECT_EQ(mainWindow.pendingGameLanguage, L"pt");  // the launcher's, as the file names none
}

TEST_F(SettingsPage, SavingUnchangedValuesLeavesTheClientFileAsItWas) {
  launcherSettings.root = Client(L"game", kClientFile);
  launcherSettings.gameLanguage = L"pt";
  OpenSettingsPage();
  // The kClientFile comment explains why comparing the bytes proves nothing was rewritten. The
  // save also closes the page and sets the footer status.
  Press(IDC_SAVE);
  EXPECT_TRUE(services.errors.empty()) << WideToUtf8(services.errors.front());
  EXPECT_EQ(FileBytes(SettingsFile(launcherSettings.root)), kClientFile);
  EXPECT_FALSE(mainWindow.settingsPage);
  EXPECT_EQ(mainWindow.statusText, UiText(L"configurationSaved"));
  const LauncherSettings stored = Stored();
  EXPECT_EQ(stored.root, launcherSettings.root);
  EXPECT_EQ(stored.gameLanguage, L"en");  // the client's own, shown on the page
}

// Traced expectations: resolution row 4 writes 3840 × 2160 into the existing lines and keeps " ;
// wide", display row 3 gives ScreenMode=3, the vsync press turns 2 into 0, and the music switch
// turns EnableMusic 0 into 1. The trackbar at 85 gives Sound=85 and ES gives lang=es. Music,
// EnvSound and EnableSound keep their bytes.
TEST_F(SettingsPage, SavingWritesTheEditedValues) {
  launcherSettings.root = Client(L"game", kClientFile);
  OpenSettingsPage();
  Press(IDC_VSYNC);
  EXPECT_EQ(GetControlText(IDC_VSYNC), UiText(L"vsync"));
  Press(IDC_MUSIC_TOGGLE);
  EXPECT_EQ(GetControlText(IDC_MUSIC_TOGGLE), UiText(L"musicOn"));
  SendMessageW(ControlWindow(IDC_RESOLUTION), CB_SETCURSEL, 4, 0);
  SendMessageW(ControlWindow(IDC_DISPLAY_MODE), CB_SETCURSEL, 3, 0);
  SendMessageW(ControlWindow(IDC_SOUND_VOLUME), TBM_SETPOS, TRUE, 85);
  // TBM_SETPOS sends no scroll notification, so the test calls the WM_HSCROLL handler itself.
  HandleVolumeScroll();
  Press(IDC_GAME_LANG_ES);
  Press(IDC_SAVE);
  ASSERT_TRUE(services.errors.empty()) << WideToUtf8(services.errors.front());
  EXPECT_EQ(FileBytes(SettingsFile(launcherSettings.root)),
            "[Video]\r\nRenderWid = 3840 ; wide\r\nRenderHei=2160\r\nScreenMode=3\r\nVerticalSync=0\r\n"
            "[Audio]\r\nMusic=30\r\nSound=85\r\nEnvSound=10\r\nEnableMusic=1\r\nEnableSound=1\r\n"
            "[Language]\r\nlang=es\r\n");
  EXPECT_EQ(Stored().gameLanguage, L"es");
}

// Saving a typed-in folder reloads the page from that folder and drops the first folder's edits.
// Neither file changes, and the stored language becomes the second file's es.
TEST_F(SettingsPage, AnotherFolderTypedInIsSavedWithItsOwnValues) {
  const std::wstring first = Client(L"first", kClientFile);
  const std::string secondFile = "[Video]\r\nRenderWid=1366\r\nRenderHei=768\r\n[Language]\r\nlang=es\r\n";
  const std::wstring second = Client(L"second", secondFile);
  launcherSettings.root = first;
  OpenSettingsPage();
  Press(IDC_VSYNC);  // edits for the first folder, dropped by the reload
  SendMessageW(ControlWindow(IDC_RESOLUTION), CB_SETCURSEL, 4, 0);
  SetControlText(IDC_FOLDER_EDIT, second + L"\\update");  // the update folder stands for its parent
  Press(IDC_SAVE);
  ASSERT_TRUE(services.errors.empty()) << WideToUtf8(services.errors.front());
  EXPECT_EQ(mainWindow.settingsFolder, second);
  EXPECT_EQ(ItemText(IDC_RESOLUTION, 5), L"1366 \u00D7 768");
  EXPECT_EQ(FileBytes(SettingsFile(first)), kClientFile);
  EXPECT_EQ(FileBytes(SettingsFile(second)), secondFile);
  const LauncherSettings stored = Stored();
  EXPECT_EQ(stored.root, second);
  EXPECT_EQ(stored.gameLanguage, L"es");
}

// A folder without a client disables the client controls, and saving creates no RoleSettings
// folder. The folder and the language still go into the configuration.
TEST_F(SettingsPage, AFolderWithoutAClientSavesOnlyTheConfiguration) {
  const std::wstring empty = scratch / L"empty";
  testing::MakeFolders(empty);
  launcherSettings.root = CanonicalClientRoot(empty);
  OpenSettingsPage();
  for (int id : {IDC_RESOLUTION, IDC_VSYNC, IDC_SOUND_VOLUME, IDC_SOUND_TOGGLE}) EXPECT_FALSE(Enabled(id)) << id;
  Press(IDC_GAME_LANG_EN);
  Press(IDC_SAVE);
  EXPECT_TRUE(services.errors.empty());
  EXPECT_FALSE(Exists(empty + L"\\RoleSettings"));
  const LauncherSettings stored = Stored();
  EXPECT_EQ(stored.root, CanonicalClientRoot(empty));
  EXPECT_EQ(stored.gameLanguage, L"en");
}

TEST_F(SettingsPage, RefusedSavesTouchNoConfiguration) {
  const std::wstring root = Client(L"game", kClientFile);
  const std::string config = FileBytes(launcherPaths.configPath);
  launcherSettings.root = root;
  OpenSettingsPage();
  // Two spaces count as no folder, just as a path that does not exist does; each gives
  // folderRequired.
  for (const std::wstring& folder : {std::wstring(L"  "), scratch / L"missing"}) {
    SetControlText(IDC_FOLDER_EDIT, folder);
    Press(IDC_SAVE);
  }
  // An interrupted game update: the client's file may not be written, so nothing is stored.
  SetControlText(IDC_FOLDER_EDIT, root);
  // The journal file alone makes the third save refuse, although vsync was changed. The page stays
  // open, and neither the configuration nor the client file is touched.
  PutFile(root + L"\\.lumvik-update\\journal.json", "");
  Press(IDC_VSYNC);
  Press(IDC_SAVE);
  EXPECT_EQ(services.errors, (std::vector<std::wstring>{UiText(L"folderRequired"), UiText(L"folderRequired"),
                                                        L"Recupere a atualização interrompida antes de continuar."}));
  EXPECT_TRUE(mainWindow.settingsPage);
  EXPECT_EQ(FileBytes(launcherPaths.configPath), config);
  EXPECT_EQ(FileBytes(SettingsFile(root)), kClientFile);
}

TEST_F(SettingsPage, InstallModeRefusesADriveRelativeFolderAndInstallsIntoANewOne) {
  const std::wstring record = scratch / L"argv.txt";
  // The installed worker program records its arguments to argv.txt, prints DONE with a version and
  // exits 0.
  testing::InstallStandIn(scratch.path(), L"LumvikGRUpdateWorker.exe",
                          {"record " + WideToUtf8(record), "print DONE\\t1.0.0.0", "exit 0"});
  EnterInstallDestinationMode();
  EXPECT_TRUE(mainWindow.settingsPage && mainWindow.installDestinationMode);
  EXPECT_EQ(GetControlText(IDC_FOLDER_EDIT), L"C:\\LumvikGames");

  // "D:Games" is relative to the current folder of drive D, so it is refused before anything is
  // stored or started.
  SetControlText(IDC_FOLDER_EDIT, L"D:Games");
  Press(IDC_SAVE);
  EXPECT_EQ(services.errors, std::vector<std::wstring>{UiText(L"absoluteGameFolder")});
  EXPECT_TRUE(mainWindow.installDestinationMode);
  EXPECT_FALSE(workerRun.running);
  EXPECT_TRUE(launcherSettings.root.empty());

  const std::wstring target = scratch / L"new\\Gloam Reaches";
  SetControlText(IDC_FOLDER_EDIT, target);
  Press(IDC_SAVE);
  // The error list still holds only the first refusal, so the second save added none.
  ASSERT_EQ(services.errors.size(), 1u) << WideToUtf8(services.errors.back());
  EXPECT_TRUE(workerRun.running);
  EXPECT_FALSE(mainWindow.settingsPage || mainWindow.installDestinationMode);
  // The folder did not exist before the save; that it now resolves shows the save created it.
  const std::wstring root = CanonicalClientRoot(target);
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(launcherSettings.root, root);
  EXPECT_EQ(Stored().root, root);
  // The exit message reaches FinishWorkerRun only through the pumped Procedure.
  ASSERT_TRUE(window.PumpUntil([] { return !workerRun.running; }));
  EXPECT_EQ(services.settingsPageOpened, 1);  // a good installation opens the page again
  const std::string argv = FileBytes(record);  // the raw line, then one argument a line
  // The worker is given the update mode and the canonical root as separate arguments.
  EXPECT_NE(argv.find("\n-mode\nupdate\n-root\n" + WideToUtf8(root) + "\n"), std::string::npos) << argv;
}

TEST_F(SettingsPage, AnInstallFolderThatCannotBePreparedSaysWhy) {
  const std::string config = FileBytes(launcherPaths.configPath);
  // The install target lies below this file, so the folder cannot be created.
  PutFile(scratch / L"taken", "a file");
  launcherSettings.root = scratch / L"old";
  EnterInstallDestinationMode();
  SetControlText(IDC_FOLDER_EDIT, scratch / L"taken\\games");
  Press(IDC_SAVE);
  ASSERT_EQ(services.errors.size(), 1u);
  // The message starts with installDestinationFailed, followed by the failed step. Mode, root and
  // configuration stay as they were.
  EXPECT_EQ(services.errors[0].rfind(UiText(L"installDestinationFailed") + L"\n\nCriar pasta do jogo: ", 0), 0u)
      << WideToUtf8(services.errors[0]);
  EXPECT_TRUE(mainWindow.installDestinationMode);
  EXPECT_FALSE(workerRun.running);
  EXPECT_EQ(launcherSettings.root, scratch / L"old");
  EXPECT_EQ(FileBytes(launcherPaths.configPath), config);
}

// The folder changes between its preparation and the store (here it is taken away, so the
// typed text no longer resolves at all): what is stored is the root that was prepared and
// write-tested, never a second resolution of the text. The run then starts from that root, and
// its own check of the folder refuses it with its own message.
TEST_F(SettingsPage, TheInstallStoresTheRootItPrepared) {
  const std::wstring target = scratch / L"Games";
  std::wstring prepared;
  SetInstallPreparedHook([&] {
    prepared = FinalFolderPath(target);
    RemoveDirectoryW(target.c_str());
  });
  EnterInstallDestinationMode();
  SetControlText(IDC_FOLDER_EDIT, target);
  Press(IDC_SAVE);
  ASSERT_FALSE(prepared.empty());
  ASSERT_EQ(CanonicalClientRoot(target), L"") << "the folder did change";
  EXPECT_EQ(launcherSettings.root, prepared);
  EXPECT_EQ(Stored().root, prepared);
  EXPECT_FALSE(mainWindow.settingsPage || mainWindow.installDestinationMode);
  // The run's own refusal of the missing folder is the only error, and the page is closed all the
  // same.
  EXPECT_EQ(services.errors, std::vector<std::wstring>{L"Pasta do cliente não está acessível."});
}

TEST_F(SettingsPage, OpenFolderOpensOnlyAnExistingFolder) {
  std::vector<std::wstring> opened;
  SetFolderOpenHook([&](const std::wstring& path) { opened.push_back(path); });
  const std::wstring program = scratch / L"ZOR.exe";
  PutFile(program, "MZ");
  // A file, a missing path and an empty root each reach no hook.
  for (const std::wstring& root : {program, scratch / L"missing", std::wstring()}) {
    launcherSettings.root = root;
    Press(IDC_OPEN_FOLDER);
  }
  EXPECT_TRUE(opened.empty());
  launcherSettings.root = scratch.path();
  Press(IDC_OPEN_FOLDER);
  // Only an existing directory is passed on, unchanged.
  EXPECT_EQ(opened, std::vector<std::wstring>{scratch.path()});
}

TEST_F(SettingsPage, ArchitectureLanguageAndVolumeChoices) {
  mainWindow.settingsPage = true;
  // Press still succeeds for ignored commands, because the page claims the ids. The unchanged x86
  // and 50 are what LauncherSettings{} and AudioSettings{} hold after the reset.
  workerRun.running = true;  // during a run they are ignored
  Press(IDC_ARCH_X64);
  Press(IDC_GAME_LANG_ES);
  SendMessageW(ControlWindow(IDC_MUSIC_VOLUME), TBM_SETPOS, TRUE, 5);
  HandleVolumeScroll();
  EXPECT_EQ(launcherSettings.architecture, L"x86");
  EXPECT_EQ(mainWindow.pendingGameLanguage, L"pt");
  EXPECT_EQ(mainWindow.audio.music, 50);
  workerRun.running = false;
  HandleVolumeScroll();
  EXPECT_EQ(mainWindow.audio.music, 5);

  // The architecture is stored at once, while a language choice stays in pendingGameLanguage until
  // Save.
  Press(IDC_ARCH_X64);
  EXPECT_EQ(launcherSettings.architecture, L"x64");
  EXPECT_EQ(Stored().architecture, L"x64");
  Press(IDC_GAME_LANG_ES);
  EXPECT_EQ(mainWindow.pendingGameLanguage, L"es");
  EXPECT_EQ(Stored().gameLanguage, L"pt");  // kept for the save

  // A configuration that cannot be stored puts the previous architecture back.
  PutFile(scratch / L"blocked", "a file");
  // A path through a file cannot be created, so the store fails and records one error.
  launcherPaths.configPath = scratch / L"blocked\\lumvik-launcher.ini";
  Press(IDC_ARCH_X86);
  EXPECT_EQ(launcherSettings.architecture, L"x64");
  EXPECT_EQ(services.errors.size(), 1u);
}

}  // namespace
}  // namespace lumvik::launcher
