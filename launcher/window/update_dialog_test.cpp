// The update dialog in the process, under Xvfb: its modal loop is driven from a thread timer
// that ticks inside it.
#include "launcher/window/update_dialog.h"

#include <gtest/gtest.h>

#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/window/testing/dialog_driver.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

using testing::DialogOwner;
using testing::FindThreadWindow;
using testing::TimerScript;
using testing::WindowText;

// Must match the class name that update_dialog.cpp registers.
constexpr wchar_t kClass[] = L"LumvikUpdateDialog";

class UpdateDialog : public ::testing::Test {
 protected:
  // Puts back the interface language that a test changes.
  void TearDown() override { launcherSettings.uiLanguage = savedLanguage_; }
  std::wstring savedLanguage_ = launcherSettings.uiLanguage;
};

HWND Dialog() { return FindThreadWindow(kClass); }

// Posts a key to the window that has the focus, as the keyboard would.
bool PostKey(UINT message, WPARAM key, LPARAM flags = 0) {
  // Returns false while no dialog window exists, so no key is posted.
  HWND dialog = Dialog();
  if (dialog == nullptr) return false;
  HWND focus = GetFocus();
  // The key is posted, not sent, so it arrives through GetMessageW in RunUpdateDialog. That is
  // where Esc and Enter are intercepted and where IsDialogMessageW handles Tab.
  PostMessageW(focus != nullptr ? focus : dialog, message, key, flags);
  return true;
}

// Maps the child's screen rectangle into the parent's client coordinates, with both corners
// converted as two POINTs.
RECT ClientRectOf(HWND child, HWND parent) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(UpdateDialog, KeysButtonsAndClosingGiveTheirAnswer) {
  // Bit 29 of a key message's lParam is the context code that marks Alt as held, as the keyboard
  // sets it for Alt+F4.
  constexpr LPARAM kAltDown = 1 << 29;
  struct Case {
    const char* what;
    std::vector<TimerScript::Step> steps;
    int expected;
  };
  std::vector<Case> cases;
  cases.push_back({"Esc", {[] { return PostKey(WM_KEYDOWN, VK_ESCAPE); }}, 1002});
  // SC_CLOSE reaches DefWindowProcW, which sends WM_CLOSE, and the dialog answers that with No.
  cases.push_back({"close box", {[] { return Dialog() && PostMessageW(Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }}, 1002});
  cases.push_back({"Alt+F4", {[] { return PostKey(WM_SYSKEYDOWN, VK_F4, kAltDown); }}, 1002});
  cases.push_back({"Enter", {[] { return PostKey(WM_KEYDOWN, VK_RETURN); }}, 1001});
  cases.push_back({"Tab to 1002, then Enter",
                   {[] { return PostKey(WM_KEYDOWN, VK_TAB); },
                    [] { return GetFocus() == GetDlgItem(Dialog(), 1002) && PostKey(WM_KEYDOWN, VK_RETURN); }},
                   1002});
  // BM_CLICK makes the button send BN_CLICKED to the dialog, the same path as a mouse click.
  cases.push_back({"click 1001", {[] { return Dialog() && SendMessageW(GetDlgItem(Dialog(), 1001), BM_CLICK, 0, 0) == 0; }}, 1001});
  cases.push_back({"click 1002", {[] { return Dialog() && SendMessageW(GetDlgItem(Dialog(), 1002), BM_CLICK, 0, 0) == 0; }}, 1002});
  for (Case& c : cases) {
    DialogOwner owner;
    UpdateDialogModel model;
    model.title = L"Title";
    bool focusOnYes = false, ownerDisabled = false;
    // This step is inserted ahead of each case's own steps, so it records the focus and the
    // owner's disabled state while the dialog is still open.
    c.steps.insert(c.steps.begin(), [&] {
      if (Dialog() == nullptr) return false;
      focusOnYes = GetFocus() == GetDlgItem(Dialog(), 1001);
      ownerDisabled = !IsWindowEnabled(owner.hwnd());
      return true;
    });
    TimerScript script(std::move(c.steps));
    EXPECT_EQ(RunUpdateDialog(model), c.expected) << c.what;
    EXPECT_TRUE(script.finished()) << c.what;
    EXPECT_FALSE(script.timedOut()) << c.what;
    EXPECT_TRUE(focusOnYes) << c.what;
    EXPECT_TRUE(ownerDisabled) << c.what;
    EXPECT_TRUE(model.done) << c.what;
    EXPECT_EQ(Dialog(), nullptr) << c.what;
    // After RunUpdateDialog returns, the owner must be enabled again, whichever way the dialog
    // ended.
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd())) << c.what;
  }
}

TEST_F(UpdateDialog, AQuitMessageEndsTheLoopAndReachesTheOuterLoop) {
  DialogOwner owner;
  UpdateDialogModel model;
  TimerScript script({[] {
    if (Dialog() == nullptr) return false;
    // The quit is taken out by the dialog's own loop, which must end it and post it again.
    PostQuitMessage(41);
    return true;
  }});
  // No button was pressed, so the result keeps the model's default of 1002.
  EXPECT_EQ(RunUpdateDialog(model), 1002);
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
  MSG msg{};
  // The reposted WM_QUIT must still be queued after RunUpdateDialog returns, carrying the original
  // code 41.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 41u);
}

TEST_F(UpdateDialog, EmptyFieldsShowTheDefaultTextsOfEachLanguage) {
  DialogOwner owner;
  for (const wchar_t* language : {L"pt", L"en", L"es"}) {
    launcherSettings.uiLanguage = language;
    UpdateDialogModel model;
    model.version = L"1.2.3";
    HWND dialog = CreateUpdateDialogWindow(model);
    ASSERT_NE(dialog, nullptr);
    // The window text is the caption, resolved from the empty model field.
    EXPECT_EQ(WindowText(dialog), LookupText(language, L"updateFound"));
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 1001)), LookupText(language, L"updateNow"));
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 1002)), LookupText(language, L"updateLater"));
    const UpdateDialogTexts texts = ResolveUpdateDialogTexts(model);
    EXPECT_EQ(texts.body, LookupText(language, L"updateRequiredBody"));
    EXPECT_EQ(texts.versionLine, LookupText(language, L"availableVersion") + L" 1.2.3");
    // 1002 comes first in the tab order.
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), GetDlgItem(dialog, 1002));
    DestroyWindow(dialog);
    // Destroying the window directly, without RunUpdateDialog, still sets done through WM_DESTROY.
    EXPECT_TRUE(model.done);
  }
  // Guards the loop above: if the languages gave equal texts, the per-language checks could not
  // tell them apart.
  EXPECT_NE(LookupText(L"pt", L"updateNow"), LookupText(L"en", L"updateNow"));

  // Filled fields are used verbatim instead of the table defaults.
  UpdateDialogModel filled;
  filled.caption = L"Launcher";
  filled.yesText = L"Restart";
  filled.noText = L"Not now";
  HWND dialog = CreateUpdateDialogWindow(filled);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WindowText(dialog), L"Launcher");
  EXPECT_EQ(WindowText(GetDlgItem(dialog, 1001)), L"Restart");
  EXPECT_EQ(WindowText(GetDlgItem(dialog, 1002)), L"Not now");
  DestroyWindow(dialog);
}

TEST_F(UpdateDialog, StaysInsideTheWorkAreaOfAMainWindowPartlyOffTheMonitor) {
  struct Case {
    const char* what;
    RECT owner;
  } cases[] = {
      {"off the left and top", {-1100, -800, 140, 65}},
      {"off the right and bottom", {0, 0, 1240, 865}},
  };
  for (Case& c : cases) {
    // The second owner rectangle depends on the screen size, so it is computed here.
    if (c.owner.left == 0) {  // place the second one past the primary monitor's far corner
      const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
      // This starts 200 by 150 pixels before the primary monitor's bottom-right corner and extends
      // 1040 by 715 pixels past it.
      c.owner = {w - 200, h - 150, w - 200 + 1240, h - 150 + 865};
    }
    DialogOwner owner(1.0f, c.owner);
    UpdateDialogModel model;
    HWND dialog = CreateUpdateDialogWindow(model);
    ASSERT_NE(dialog, nullptr) << c.what;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(owner.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor));
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_GE(r.left, monitor.rcWork.left) << c.what;
    EXPECT_GE(r.top, monitor.rcWork.top) << c.what;
    EXPECT_LE(r.right, monitor.rcWork.right) << c.what;
    EXPECT_LE(r.bottom, monitor.rcWork.bottom) << c.what;
    DestroyWindow(dialog);
  }
  // On the monitor it is centred on the main window.
  DialogOwner owner(1.0f, {100, 60, 1340, 925});
  UpdateDialogModel model;
  HWND dialog = CreateUpdateDialogWindow(model);
  ASSERT_NE(dialog, nullptr);
  RECT r{};
  GetWindowRect(dialog, &r);
  EXPECT_LE(std::abs((r.left + r.right) / 2 - 720), 1);
  EXPECT_LE(std::abs((r.top + r.bottom) / 2 - 492), 1);
  DestroyWindow(dialog);
}

TEST_F(UpdateDialog, At150PercentTheClientAndButtonsScale) {
  DialogOwner owner(1.5f);
  UpdateDialogModel model;
  HWND dialog = CreateUpdateDialogWindow(model);
  ASSERT_NE(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  // 640 and 352 logical units times 1.5 give 960 and 528 pixels.
  EXPECT_EQ(client.right, 960);
  EXPECT_EQ(client.bottom, 528);
  const RECT yes = ClientRectOf(GetDlgItem(dialog, 1001), dialog);
  EXPECT_EQ(yes.left, 579);
  // 303 times 1.5 is 454.5, which shows as 455.
  EXPECT_EQ(yes.top, 455);
  EXPECT_EQ(yes.right - yes.left, 342);
  EXPECT_EQ(yes.bottom - yes.top, 54);
  const RECT no = ClientRectOf(GetDlgItem(dialog, 1002), dialog);
  EXPECT_EQ(no.left, 333);
  EXPECT_EQ(no.right - no.left, 225);
  DestroyWindow(dialog);
}

TEST_F(UpdateDialog, TheGameUpdatePromptNamesTheCheckedVersion) {
  DialogOwner owner;
  launcherSettings.uiLanguage = L"en";
  // The global game check is saved here and restored after the loop.
  const GameCheckState savedCheck = gameCheck;
  gameCheck.availableVersion = L"2.5.0";
  for (bool beforePlay : {true, false}) {
    std::wstring title, version;
    TimerScript script({[&] {
      HWND dialog = Dialog();
      if (dialog == nullptr) return false;
      // The same GWLP_USERDATA slot that ModelOf reads in update_dialog.cpp.
      const auto* model = reinterpret_cast<const UpdateDialogModel*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
      title = model->title;
      version = model->version;
      SendMessageW(GetDlgItem(dialog, 1001), BM_CLICK, 0, 0);
      return true;
    }});
    EXPECT_EQ(RunGameUpdateDialog(beforePlay), 1001);
    EXPECT_EQ(title, UiText(beforePlay ? L"updateRequiredTitle" : L"newUpdateTitle"));
    EXPECT_EQ(version, L"2.5.0");
  }
  gameCheck = savedCheck;
}

TEST_F(UpdateDialog, TheLauncherUpdatePromptShowsTheTextsItWasGiven) {
  DialogOwner owner;
  const LauncherUpdateDialogTexts texts = LauncherUpdateDialogFor(true, L"en", L"0.3.1.0");
  std::wstring caption, yes, no, title, version;
  TimerScript script({[&] {
    HWND dialog = Dialog();
    if (dialog == nullptr) return false;
    caption = WindowText(dialog);
    yes = WindowText(GetDlgItem(dialog, 1001));
    no = WindowText(GetDlgItem(dialog, 1002));
    const auto* model = reinterpret_cast<const UpdateDialogModel*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    title = model->title;
    version = model->version;
    // Closing answers No, whatever texts were given.
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
  }});
  EXPECT_EQ(RunLauncherUpdateDialog(texts), 1002);
  // The expected values apply the same empty-field fallback as ResolveUpdateDialogTexts, because
  // the built texts may leave fields empty.
  EXPECT_EQ(caption, texts.caption.empty() ? UiText(L"updateFound") : texts.caption);
  EXPECT_EQ(yes, texts.yesText.empty() ? UiText(L"updateNow") : texts.yesText);
  EXPECT_EQ(no, texts.noText.empty() ? UiText(L"updateLater") : texts.noText);
  EXPECT_EQ(title, texts.title);
  EXPECT_EQ(version, texts.version);
}

// Runs once for each pairing of language and scale.
class UpdateDialogRender : public ::testing::TestWithParam<std::tuple<const wchar_t*, float>> {
 protected:
  void TearDown() override { launcherSettings.uiLanguage = savedLanguage_; }
  std::wstring savedLanguage_ = launcherSettings.uiLanguage;
};

TEST_P(UpdateDialogRender, ScreenshotShowsBandsTextsAndButtons) {
  const auto [language, scale] = GetParam();
  launcherSettings.uiLanguage = language;
  DialogOwner owner(scale);
  UpdateDialogModel model;
  model.title = UiText(L"updateRequiredTitle");
  model.version = L"1.4.2";
  HWND dialog = CreateUpdateDialogWindow(model);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOWNOACTIVATE);
  RECT client{};
  GetClientRect(dialog, &client);
  OffscreenCanvas canvas(client.right, client.bottom);
  ASSERT_TRUE(canvas.ok());
  testing::CaptureClient(dialog, canvas);
  // Maps logical 96-dpi coordinates to pixels at the current scale.
  auto at = [&](float x, float y) { return canvas.Pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
  // kBand without its alpha byte.
  EXPECT_EQ(at(600, 10), 0x11141Au);   // header band
  EXPECT_EQ(at(600, 73), 0x0097F2u);   // accent line
  EXPECT_EQ(at(620, 200), 0x14171Du);  // client fill
  EXPECT_EQ(at(630, 340), 0x11141Au);  // footer band
  // (390, 306) lies inside kYesButton {386, 303, 228, 36}.
  EXPECT_EQ(at(390, 306), 0x0097F2u);  // the accent face of 1001
  // Counts the pixels in the kTitle rectangle that differ from the background; more than 50 means
  // text was drawn there.
  EXPECT_GT(canvas.CountOtherThan(static_cast<int>(26 * scale), static_cast<int>(91 * scale),
                                  static_cast<int>(588 * scale), static_cast<int>(56 * scale), 0x14171D),
            50);  // the title is drawn
  // For example, "es" at 1.5 gives "update-dialog-es-150".
  const std::wstring name = std::wstring(L"update-dialog-") + language + L"-" +
                            std::to_wstring(static_cast<int>(scale * 100));
  EXPECT_TRUE(testing::SaveArtefact(canvas, name));
  DestroyWindow(dialog);
}

// Three languages times two scales give six runs.
INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, UpdateDialogRender,
                         ::testing::Combine(::testing::Values(L"pt", L"en", L"es"), ::testing::Values(1.0f, 1.5f)),
                         testing::LanguageAndScaleName);

}  // namespace
}  // namespace lumvik::launcher
