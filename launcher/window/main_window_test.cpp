// The real main window in this process (hidden unless a test shows it): which of the 32
// controls each page and state shows and enables, the card hit test, the main action's gates,
// the DPI change and the poll tick.
#include "launcher/window/main_window.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/testing/child_standin.h"
#include "launcher/core/testing/kill_points.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/testing/main_window_fixture.h"
#include "launcher/window/offscreen_canvas.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/testing/box_dismisser.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

using testing::ScratchFolder;

// Every child control, in creation order.
const std::vector<int> kAllControls = {100, 101, 102, 133, 134, 106, 107, 108, 109, 110, 132,
                                       113, 117, 118, 116, 111, 119, 120, 121, 122, 123, 124,
                                       125, 126, 130, 131, 114, 115, 127, 128, 129, 112};

// Trackbars draw no text and keep no font.
bool IsTrackbar(HWND control) {
  wchar_t name[64] = {};
  GetClassNameW(control, name, 64);
  return std::wstring(name) == TRACKBAR_CLASSW;
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PrepareMainWindowClass();
  }

  void SetUp() override {
    ASSERT_TRUE(testing::UseScratchLauncherFolder(scratch.path()));
    // A 64-bit client only, while the chosen architecture is 32 bits.
    std::wstring root = scratch / L"game";
    testing::MakeClientData(root);
    ASSERT_TRUE(testing::MakeFolders(root + L"\\update"));
    ASSERT_TRUE(CopyFileW(testing::ClientFixture(L"x64", L"ZOR_x64.exe").c_str(),
                          (root + L"\\update\\ZOR_x64.exe").c_str(), FALSE));
    launcherSettings = LauncherSettings{};
    launcherSettings.root = root;
    testing::ResetMainWindowGlobals();
    hwnd = CreateMainWindow(mainWindow.instance);
    ASSERT_NE(hwnd, nullptr);
  }

  void TearDown() override {
    workerRun = WorkerRunState{};
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    Pump();
    ReleaseMainWindowResources();
    SetWindowServices(nullptr);
    launcherSettings = LauncherSettings{};
    launcherPaths = LauncherPaths{};
    startup = StartupState{};
  }

  std::set<int> VisibleControls() {
    std::set<int> visible;
    for (int id : kAllControls) {
      if (GetWindowLongPtrW(ControlWindow(id), GWL_STYLE) & WS_VISIBLE) visible.insert(id);
    }
    return visible;
  }
  RECT ChildRect(int id) {
    RECT rect{};
    GetWindowRect(ControlWindow(id), &rect);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // An update run whose worker sleeps that many milliseconds, cancel or not, then fails.
  void StartWorkerIgnoringTheCancel(const std::string& sleepMs) {
    const std::wstring started = scratch / L"worker-started";
    testing::InstallStandIn(scratch.path(), L"LumvikGRUpdateWorker.exe",
                            {"touch " + WideToUtf8(started), "sleep " + sleepMs, "exit 1"});
    StartWorkerRun(false, false);
    ASSERT_TRUE(workerRun.running);
    ASSERT_TRUE(testing::WaitFor([&] { return testing::Exists(started); }));
  }

  ScratchFolder scratch{L"mainwindow"};
  HWND hwnd = nullptr;
};

TEST_F(MainWindowTest, CreatesTheThirtyTwoControlsInOrder) {
  ASSERT_EQ(mainWindow.controls.size(), kAllControls.size());
  for (size_t i = 0; i < kAllControls.size(); ++i) {
    EXPECT_EQ(GetDlgCtrlID(mainWindow.controls[i]), kAllControls[i]) << i;
    if (!IsTrackbar(mainWindow.controls[i])) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(mainWindow.controls[i], WM_GETFONT, 0, 0)), mainWindow.uiFont);
    }
  }
  EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN);
  EXPECT_EQ(SendMessageW(ControlWindow(IDC_MUSIC_VOLUME), TBM_GETRANGEMAX, 0, 0), 100);
  EXPECT_EQ(SendMessageW(ControlWindow(IDC_MUSIC_VOLUME), TBM_GETPAGESIZE, 0, 0), 10);
  EXPECT_NE(mainWindow.smallLogo, nullptr);
  EXPECT_NE(mainWindow.largeLogo, nullptr);
  EXPECT_NE(mainWindow.bannerImage, nullptr);
}

TEST_F(MainWindowTest, EachPageShowsAndEnablesItsControls) {
  const std::set<int> header = {100, 101, 102, 133, 119, 120, 121};
  const std::set<int> settingsOnly = {112, 113, 114, 115, 116, 117, 118, 111, 124, 125, 126, 127, 128, 129, 130, 131};
  auto with = [&](std::set<int> a, std::initializer_list<int> more) {
    a.insert(more);
    return a;
  };
  auto join = [](std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  struct Page {
    const char* name;
    void (*open)(HWND);
    std::set<int> idle;  // besides the run buttons
  };
  const Page pages[] = {
      {"home guides", [](HWND w) { SendMessageW(w, WM_COMMAND, IDC_TAB_GAMES, 0); }, with(header, {106, 107, 122, 123})},
      {"home news", [](HWND w) { SendMessageW(w, WM_COMMAND, IDC_TAB_NEWS, 0); }, with(header, {106, 107, 122, 123})},
      {"settings", [](HWND w) { SendMessageW(w, WM_COMMAND, IDC_SETTINGS, 0); }, join(header, settingsOnly)},
      {"install destination", [](HWND) { EnterInstallDestinationMode(); }, with(header, {112, 113, 117, 118})},
  };
  // Locked while a worker run goes (the pause and cancel buttons are the run's own).
  const std::vector<int> locked = {122, 123, 102, 107, 113, 112, 117, 124, 125, 126, 127,
                                   128, 129, 130, 131, 106, 108, 109, 133};
  for (const Page& page : pages) {
    for (bool running : {false, true}) {
      SCOPED_TRACE(std::string(page.name) + (running ? ", worker run" : ", idle"));
      workerRun.running = false;
      page.open(hwnd);
      workerRun.running = running;
      LayoutControls();
      std::set<int> expected = page.idle;
      const bool install = mainWindow.installDestinationMode;
      if (running) expected.insert({110, 132});
      if (!running && !install) expected.insert({108, 109});
      EXPECT_EQ(VisibleControls(), expected);
      for (int id : locked) EXPECT_EQ(IsWindowEnabled(ControlWindow(id)) != FALSE, !running) << id;
    }
  }
  EXPECT_EQ(GetControlText(IDC_SAVE), UiText(L"install"));
}

TEST_F(MainWindowTest, RunButtonsNeedAnUpdateSourceAndAFolder) {
  ASSERT_TRUE(testing::PutFile(launcherPaths.configPath, "[Launcher]\r\n[Update]\r\nManifestUrl=https://h/m.json\r\n"));
  LayoutControls();
  EXPECT_FALSE(IsWindowEnabled(ControlWindow(IDC_UPDATE)));
  EXPECT_FALSE(IsWindowEnabled(ControlWindow(IDC_VERIFY)));
  ASSERT_TRUE(testing::PutFile(launcherPaths.configPath,
                               "[Launcher]\r\n[Update]\r\nManifestUrl=https://h/m.json\r\nSHA256=ab\r\n"));
  LayoutControls();
  EXPECT_TRUE(IsWindowEnabled(ControlWindow(IDC_UPDATE)));
  launcherSettings.root.clear();
  LayoutControls();
  EXPECT_FALSE(IsWindowEnabled(ControlWindow(IDC_VERIFY)));
}

TEST_F(MainWindowTest, CardClicksHitOnlyPaintedCards) {
  struct Case {
    float scale;
    int px, py;
    size_t cards;
    int index;
  };
  // W = 1200: cards start at x 24 and every 390 units; the band is y 545..709.
  const Case cases[] = {
      {1.0f, 24, 545, 5, 0},    {1.0f, 23, 545, 5, -1},   {1.0f, 24, 710, 5, -1},  {1.0f, 24, 709, 5, 0},
      {1.0f, 24, 544, 5, -1},   {1.0f, 413, 600, 5, 0},   {1.0f, 414, 600, 5, 1},  {1.0f, 804, 600, 5, 2},
      {1.0f, 1194, 600, 5, -1},  // the strip right of the third card: no fourth card is painted
      {1.0f, 804, 600, 2, -1},  {1.0f, 24, 600, 0, -1},
      {1.5f, 36, 818, 5, 0},    {1.5f, 35, 818, 5, -1},   {1.5f, 36, 1065, 5, -1}, {1.5f, 621, 900, 5, 1},
      {1.5f, 619, 900, 5, 0},   {1.5f, 1791, 900, 5, -1},
  };
  for (const Case& c : cases) {
    mainWindow.dpiScale = c.scale;
    mainWindow.clientWidth = 1200;
    mainWindow.cards.assign(c.cards, NewsItem{});
    EXPECT_EQ(CardIndexAt(c.px, c.py), c.index) << c.scale << " " << c.px << "," << c.py << " cards " << c.cards;
  }
  mainWindow.dpiScale = 1.0f;
  mainWindow.cards.assign(3, NewsItem{});
  mainWindow.settingsPage = true;
  EXPECT_EQ(CardIndexAt(24, 545), -1);
}

// A click opens what the link rule of the content file accepts: the scheme in any letter case.
TEST_F(MainWindowTest, CardClicksOpenTheLinksTheCardsShow) {
  struct Case {
    const wchar_t* url;
    const wchar_t* opened;
  };
  const Case cases[] = {
      {L"https://localhost/news/1", L"https://localhost/news/1"},
      {L"HTTPS://localhost/news/2", L"HTTPS://localhost/news/2"},
      {L"Https://localhost/", L"Https://localhost/"},
      {L"http://localhost/news/3", L""},
      {L"https://", L""},
      {L"", L""},
  };
  mainWindow.dpiScale = 1.0f;
  mainWindow.clientWidth = 1200;
  for (const Case& c : cases) {
    mainWindow.cards.assign(1, NewsItem{L"title", L"summary", L"date", c.url, L""});
    EXPECT_EQ(CardLinkAt(30, 600), c.opened) << c.url;
    EXPECT_EQ(CardLinkAt(500, 600), L"") << "no second card";
  }
}

TEST_F(MainWindowTest, MainActionGates) {
  struct Case {
    const char* name;
    void (*set)();
    bool reachesInstallMode;
  };
  const Case cases[] = {
      {"nothing holds it", [] {}, true},
      {"worker run", [] { workerRun.running = true; }, false},
      {"launcher download", [] { selfUpdate.downloading = true; }, false},
      {"restart hand-off", [] { selfUpdate.handoffRunning = true; }, false},
      {"modal dialog", [] { mainWindow.modalDepth = 1; }, false},
      {"launcher release offered", [] {
         selfUpdate.available = true;
         selfUpdate.releaseVersion = L"0.3.0.11";
       }, false},
  };
  for (const Case& c : cases) {
    SendMessageW(hwnd, WM_COMMAND, IDC_TAB_GAMES, 0);
    workerRun = WorkerRunState{};
    selfUpdate = SelfUpdateState{};
    mainWindow.modalDepth = 0;
    c.set();
    // Only a 64-bit client lies in the folder while 32 bits are chosen: play asks for a folder.
    SendMessageW(hwnd, WM_COMMAND, IDC_MAIN_ACTION, 0);
    EXPECT_EQ(mainWindow.installDestinationMode, c.reachesInstallMode) << c.name;
    EXPECT_EQ(mainWindow.settingsPage, c.reachesInstallMode) << c.name;
  }
  // The offered release held play back for later.
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kPlay);
}

TEST_F(MainWindowTest, InterfaceLanguageIsStoredAndApplied) {
  SendMessageW(hwnd, WM_COMMAND, IDC_UI_LANG_EN, 0);
  EXPECT_EQ(launcherSettings.uiLanguage, L"en");
  EXPECT_EQ(GetControlText(IDC_ACCOUNTS), L"Accounts");
  EXPECT_EQ(GetControlText(IDC_TAB_GAMES), LookupText(L"en", L"games"));
  EXPECT_NE(testing::FileBytes(launcherPaths.configPath).find(std::string("e\0n\0", 4)), std::string::npos);
  // A notification other than a click is not a language choice.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_UI_LANG_ES, BN_SETFOCUS), 0);
  EXPECT_EQ(launcherSettings.uiLanguage, L"en");

  // A store that fails puts the old language back and changes no text.
  launcherPaths.configPath = scratch / L"lumvik-launcher.ini\\below-a-file.ini";
  {
    testing::BoxDismisser dismisser;
    SendMessageW(hwnd, WM_COMMAND, IDC_UI_LANG_ES, 0);
    EXPECT_FALSE(dismisser.boxes().empty());
  }
  EXPECT_EQ(launcherSettings.uiLanguage, L"en");
  EXPECT_EQ(GetControlText(IDC_ACCOUNTS), L"Accounts");
}

TEST_F(MainWindowTest, DpiChangeRefontsAndReplacesEveryControlAndARepeatedLayoutMovesNothing) {
  LayoutControls();
  HFONT oldFont = mainWindow.uiFont;
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                 frame.top + (frame.bottom - frame.top) * 3 / 2};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_FLOAT_EQ(mainWindow.dpiScale, 1.5f);
  EXPECT_NE(mainWindow.uiFont, oldFont);
  for (HWND control : mainWindow.controls) {
    if (IsTrackbar(control)) continue;
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), mainWindow.uiFont);
  }
  const int w = mainWindow.clientWidth;
  const int h = mainWindow.clientHeight;
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(w, static_cast<int>(client.right / 1.5f));
  struct Placed {
    int id, x, y, cx, cy;
  };
  const Placed placed[] = {{IDC_MAIN_ACTION, w - 348, 303, 278, 57}, {IDC_TAB_GAMES, 211, 19, 94, 33},
                           {IDC_VERIFY, w - 166, h - 49, 140, 32},  {IDC_UI_LANG_ES, w - 249 + 154, 18, 69, 36},
                           {IDC_FOLDER_EDIT, 36, 293, w - 252, 34}, {IDC_SAVE, w - 230, h - 114, 193, 42}};
  for (const Placed& p : placed) {
    RECT r = ChildRect(p.id);
    EXPECT_EQ(r.left, static_cast<int>(p.x * 1.5f + 0.5f)) << p.id;
    EXPECT_EQ(r.top, static_cast<int>(p.y * 1.5f + 0.5f)) << p.id;
    EXPECT_EQ(r.right - r.left, static_cast<int>(p.cx * 1.5f + 0.5f)) << p.id;
    EXPECT_EQ(r.bottom - r.top, static_cast<int>(p.cy * 1.5f + 0.5f)) << p.id;
  }
  for (HWND control : mainWindow.controls) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
    const RECT& cached = mainWindow.layoutCache.at(GetDlgCtrlID(control));
    EXPECT_EQ(r.left, cached.left) << GetDlgCtrlID(control);
    EXPECT_EQ(r.top, cached.top) << GetDlgCtrlID(control);
  }
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 1530);
  EXPECT_EQ(limits.ptMinTrackSize.y, 1245);

  // A second layout in the same state moves, shows and hides nothing.
  static int moves = 0;
  moves = 0;
  HHOOK hook = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
        auto* message = reinterpret_cast<CWPSTRUCT*>(lp);
        if (code >= 0 && message->message == WM_WINDOWPOSCHANGING && GetParent(message->hwnd) == mainWindow.hwnd) {
          ++moves;
        }
        return CallNextHookEx(nullptr, code, wp, lp);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  LayoutControls();
  LayoutControls();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(moves, 0);
}

// Wherever a DPI change, a display change or a work-area change leaves the window, it lies inside
// the work area with every visible control inside its client area. Where the layout fits at the
// new DPI it takes that DPI's own scale; where it does not, a smaller one.
TEST_F(MainWindowTest, DpiAndDisplayChangesKeepTheWindowAndItsControlsOnScreen) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  auto expectOnScreen = [&](const char* what) {
    SCOPED_TRACE(what);
    RECT window{};
    GetWindowRect(hwnd, &window);
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    MINMAXINFO limits{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_LE(limits.ptMinTrackSize.x, workWidth);
    EXPECT_LE(limits.ptMinTrackSize.y, workHeight);
    RECT client{};
    GetClientRect(hwnd, &client);
    for (bool settings : {false, true}) {
      SendMessageW(hwnd, WM_COMMAND, settings ? IDC_SETTINGS : IDC_TAB_GAMES, 0);
      for (int id : VisibleControls()) {
        const RECT r = ChildRect(id);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
            << id << " at " << r.left << "," << r.top << "," << r.right << "," << r.bottom << (settings ? " settings" : " home");
      }
    }
  };
  for (UINT dpi : {144u, 192u, 288u, 96u}) {
    SCOPED_TRACE(dpi);
    const float own = dpi / 96.0f;
    RECT frame{};
    GetWindowRect(hwnd, &frame);
    // As the system suggests it: the window's size at the new DPI, at its place.
    RECT suggested{frame.left, frame.top, frame.left + MulDiv(1240, static_cast<int>(dpi), 96),
                   frame.top + MulDiv(865, static_cast<int>(dpi), 96)};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    const bool fits = static_cast<int>(1020 * own + 0.5f) <= workWidth && static_cast<int>(830 * own + 0.5f) <= workHeight;
    if (fits) {
      EXPECT_FLOAT_EQ(mainWindow.dpiScale, own);
    } else {
      EXPECT_LT(mainWindow.dpiScale, own);
    }
    expectOnScreen("after the DPI change");
  }
  // The resolution or the work area changed under a window that now lies partly outside it.
  for (UINT message : {static_cast<UINT>(WM_DISPLAYCHANGE), static_cast<UINT>(WM_SETTINGCHANGE)}) {
    SetWindowPos(hwnd, nullptr, work.right - 300, work.bottom - 200, workWidth + 100, workHeight + 50,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(hwnd, message, message == WM_SETTINGCHANGE ? SPI_SETWORKAREA : 32, 0);
    expectOnScreen(message == WM_SETTINGCHANGE ? "after the work-area change" : "after the display change");
  }
}

TEST_F(MainWindowTest, PollTicksThatChangeNothingLeaveNoUpdateRegion) {
  ShowWindow(hwnd, SW_SHOWNA);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  for (int i = 0; i < 12; ++i) SendMessageW(hwnd, WM_TIMER, TIMER_POLL, 0);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
  for (HWND control : mainWindow.controls) {
    EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE)) << GetDlgCtrlID(control);
  }
}

// Closing during a run waits for the run's end: a worker that ignores the cancel keeps the
// window alive, with the cancel button disabled, until it ends by itself.
TEST_F(MainWindowTest, ClosingDuringARunWaitsForTheRunEnd) {
  ASSERT_NO_FATAL_FAILURE(StartWorkerIgnoringTheCancel("1500"));
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(workerRun.closeRequested);
  EXPECT_FALSE(IsWindowEnabled(ControlWindow(IDC_CANCEL_RUN)));
  DWORD end = GetTickCount() + 30000;
  while (IsWindow(hwnd) && GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
  }
  EXPECT_FALSE(IsWindow(hwnd));  // destroyed by the run end
  EXPECT_FALSE(workerRun.running);
}

// Only the first close request starts the 10 s before the forced end: a player who keeps
// clicking the close box does not postpone it. The worker ignores the cancel and would run on
// for a minute.
TEST_F(MainWindowTest, RepeatedCloseRequestsDoNotPostponeTheForcedEnd) {
  ASSERT_NO_FATAL_FAILURE(StartWorkerIgnoringTheCancel("60000"));
  const DWORD first = GetTickCount();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  DWORD nextClose = first + 500;
  while (IsWindow(hwnd) && GetTickCount() - first < 30000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
    if (IsWindow(hwnd) && static_cast<int>(GetTickCount() - nextClose) >= 0) {
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      nextClose += 500;
    }
  }
  EXPECT_FALSE(IsWindow(hwnd)) << "still open after 30 s of close requests";
  EXPECT_FALSE(workerRun.running);
}

// The window procedure takes the reader's batches: every line of one message applies, in order.
TEST_F(MainWindowTest, WorkerLineMessagesCarryBatchesOfLines) {
  workerRun.running = true;
  auto* batch = new WorkerLineBatch{L"PROGRESS\ttransfer\t50\t100\tfile.bin\t5242880\t1048576\tfile\t2500\t10000",
                                    L"PROGRESS\ttransfer\t60\t100\tfile.bin\t5242880\t0\tfile\t4000\t10000"};
  SendMessageW(hwnd, WM_WORKER_LINE, 0, reinterpret_cast<LPARAM>(batch));
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 0.6);
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.4);
  workerRun.running = false;
}

// The home page of the real window with its children, copied off the screen: kept as an
// artefact to look at, and checked to hold more than the background.
TEST_F(MainWindowTest, HomePageScreenshot) {
  ASSERT_TRUE(testing::PutFile(launcherPaths.contentIniPath,
                               "[news1]\r\ntitle=Patch notes\r\nsummary=What changed this week.\r\n"
                               "date=16/12\r\nurl=https://localhost/news/1\r\n"));
  launcherSettings.architecture = L"x64";
  for (float scale : {1.0f, 1.5f}) {
    if (scale != 1.0f) {
      RECT frame{};
      GetWindowRect(hwnd, &frame);
      RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                     frame.top + (frame.bottom - frame.top) * 3 / 2};
      SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    }
    SendMessageW(hwnd, WM_COMMAND, IDC_TAB_NEWS, 0);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    RECT client{};
    GetClientRect(hwnd, &client);
    OffscreenCanvas canvas(client.right, client.bottom);
    ASSERT_TRUE(canvas.ok());
    HDC screen = GetDC(hwnd);
    BitBlt(canvas.hdc(), 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, screen);
    CreateDirectoryW(L"artefacts", nullptr);
    std::wstring name = L"artefacts\\main-window-home-" + std::to_wstring(static_cast<int>(scale * 100)) + L".png";
    EXPECT_TRUE(canvas.SavePng(name));
    // The large logo's box and the main action button differ from the plain background.
    RECT action = ChildRect(IDC_MAIN_ACTION);
    EXPECT_GT(canvas.CountOtherThan(action.left, action.top, action.right - action.left, action.bottom - action.top,
                                    0x14171D),
              0);
    EXPECT_GT(canvas.CountOtherThan(0, 0, client.right, client.bottom / 4, 0x14171D), client.right);
  }
}

}  // namespace
}  // namespace lumvik::launcher
