// The main window's command table, the main action behind its gates, the interface-language
// buttons, the poll sequence and the card hit test.
#include <algorithm>

#include "launcher/core/client_folder.h"
#include "launcher/core/client_settings.h"
#include "launcher/core/game_check.h"
#include "launcher/core/game_start.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/self_update_control.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/worker_run.h"
#include "launcher/window/accounts_dialog.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/news_cards.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/test_hooks_window.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

// Cards are painted in three columns from x 24 with gaps of 18 over the band y 545..709.
constexpr int kCardBandTop = 545;
constexpr int kCardBandBottom = 709;
constexpr int kPaintedCards = 3;

// Step 1 of the gates: the main action does nothing while a worker run, a launcher download or its
// handoff is going, or while any modal window is open.
bool MainActionBlocked() {
  return workerRun.running || selfUpdate.downloading || selfUpdate.handoffRunning || mainWindow.modalOpen();
}

// Steps 2 and 3 of the gates, and again before the game starts: true when play stops here.
bool LauncherGateStops() {
  // A true return means play waits for the launcher's own check, with play recorded as the
  // deferred action; the poll sequence calls RunDeferredAction on each tick.
  if (DeferUntilLauncherChecked(DeferredAction::kPlay)) return true;
  // A mandatory launcher update stops play every time and shows its prompt instead.
  if (selfUpdate.mandatory) {
    PromptLauncherUpdate(true);
    return true;
  }
  return false;
}

// The new code is stored before anything is relabelled; when the store fails the old code is put
// back and the window stays as it was.
void SetInterfaceLanguage(const wchar_t* code) {
  std::wstring old = launcherSettings.uiLanguage;
  launcherSettings.uiLanguage = code;
  if (!StoreLauncherSettings()) {
    launcherSettings.uiLanguage = old;  // the store has shown why
    return;
  }
  // The display-mode selection is read before ApplyUiLanguage so the refilled combo keeps the same
  // item; it is -1 when that control does not exist.
  HWND displayMode = ControlWindow(IDC_DISPLAY_MODE);
  int selection = displayMode != nullptr ? static_cast<int>(SendMessageW(displayMode, CB_GETCURSEL, 0, 0)) : -1;
  ApplyUiLanguage();
  // Only the settings page shows the display-mode combo, so its translated items are refilled only
  // while that page is open.
  if (mainWindow.settingsPage) {
    FillCombo(IDC_DISPLAY_MODE,
              {UiText(L"windowed"), UiText(L"maximized"), UiText(L"borderless"), UiText(L"fullscreen")}, selection);
  }
}

// Both tabs leave the settings page first, then choose news or games and relabel the window.
void GoHome(bool news) {
  LeaveSettingsPage();
  mainWindow.newsTab = news;
  ApplyUiLanguage();
}

}  // namespace

void RunMainAction() {
  if (MainActionBlocked()) return;
  if (LauncherGateStops()) return;
  // With a client present, a stale game check is started and play waits for it, and a required
  // game update starts a worker run instead of play.
  if (HasAnyClient(launcherSettings.root)) {
    // A new check starts only in interactive mode, when the last check was for another update
    // source, and when no check process is running.
    if (startup.interactive && gameCheck.sourceKey != UpdateSourceKey() && !gameCheckRunner.process) {
      StartGameCheck();
    }
    // While the check runs, playWaiting records that play is waiting on it, and the status line
    // says so.
    if (gameCheckRunner.process) {
      gameCheck.playWaiting = true;
      mainWindow.statusText = UiText(L"checkingBeforePlay");
      InvalidateStatusAreas();
      return;
    }
    // This is the same run as the update button's, started from the home view.
    if (IsGameUpdateRequired()) {
      LeaveSettingsPage();
      ApplyUiLanguage();
      StartWorkerRun(false, false);
      return;
    }
  }
  std::wstring error;
  // Without a valid installation the window switches to choosing the install folder, and the error
  // text is not shown.
  if (!ValidateInstallation(launcherSettings, error)) {
    EnterInstallDestinationMode();
    return;
  }
  SavedAccount chosen;  // its password is wiped when it goes
  // Closing the accounts dialog cancels play; the gates run again after it, so a launcher or game
  // update that became due while it was open still stops play.
  AccountChoice choice = OpenAccountsDialog(true, chosen);
  if (choice == kAccountChoiceClosed) return;
  if (LauncherGateStops()) return;
  // At this point a required game update is only offered as a prompt, not started.
  if (IsGameUpdateRequired()) {
    PromptGameUpdate(true);
    return;
  }
  // The game language is written into the client first; the chosen account reaches the game only
  // for "play with", otherwise no account is passed, and either failure shows the filled error.
  if (!SaveClientLanguage(launcherSettings.root, launcherSettings.gameLanguage, error) ||
      !LaunchGame(launcherSettings, choice == kAccountChoicePlayWith ? &chosen : nullptr, error)) {
    ShowOperationError(error);
    return;
  }
  mainWindow.statusText = UiText(L"playAgain");
  InvalidateStatusAreas();
}

void HandleMainCommand(HWND, int id, int code) {
  // The language buttons from IDC_UI_LANG_PT through IDC_GAME_LANG_ES act only on notification
  // code 0 (BN_CLICKED); any other notification from them is dropped.
  if (id >= IDC_UI_LANG_PT && id <= IDC_GAME_LANG_ES && code != 0) return;
  switch (id) {
    case IDC_TAB_GAMES:
      GoHome(false);
      return;
    case IDC_TAB_NEWS:
      GoHome(true);
      return;
    case IDC_SETTINGS:
      OpenSettingsPage();
      return;
    case IDC_MAIN_ACTION:
      RunMainAction();
      return;
    // A click on the folder field and a click on the browse button both open the folder chooser.
    case IDC_GAME_FOLDER:
    case IDC_BROWSE:
      BrowseGameFolder();
      return;
    // Verify and update start the same worker run, with the first flag true only for verify.
    case IDC_VERIFY:
      StartWorkerRun(true, false);
      return;
    case IDC_UPDATE:
      StartWorkerRun(false, false);
      return;
    case IDC_CANCEL_RUN:
      CancelWorkerRun();
      return;
    case IDC_UI_LANG_PT:
      SetInterfaceLanguage(L"pt");
      return;
    case IDC_UI_LANG_EN:
      SetInterfaceLanguage(L"en");
      return;
    case IDC_UI_LANG_ES:
      SetInterfaceLanguage(L"es");
      return;
    case IDC_PAUSE:
      TogglePause();
      return;
    case IDC_ACCOUNTS:
      // Here the dialog only manages the accounts: it does not open during a worker run or over
      // another modal window, and the account it returns is discarded.
      if (!workerRun.running && !mainWindow.modalOpen()) {
        SavedAccount unused;
        OpenAccountsDialog(false, unused);
      }
      return;
    case IDC_LAUNCHER_UPDATE:
      PromptLauncherUpdate(true);
      return;
    default:
      HandleSettingsCommand(id);  // 111, 116, 117, 118, 122..131; other ids have no command
      return;
  }
}

void RunPollSequence() {
  // Install state is refreshed only when no worker run is going and the settings page is not
  // showing.
  if (!workerRun.running && !mainWindow.settingsPage) RefreshInstallState();
  PollSelfUpdate();
  // The launcher prompt is posted rather than shown here; promptPosted blocks further posts, and
  // any of the listed busy states holds it back to a later tick.
  if (startup.interactive && !selfUpdate.promptPosted && !workerRun.running && !workerRun.closeRequested &&
      !mainWindow.settingsPage && !mainWindow.modalOpen() && !selfUpdate.downloading &&
      !selfUpdate.handoffRunning && !selfUpdateRunner.process) {
    // A ready download is offered until that release has been prompted as ready, an available
    // release until that version is declined.
    bool offerReady = selfUpdate.ready && selfUpdate.readyPromptedVersion != selfUpdate.releaseVersion;
    bool offerAvailable = selfUpdate.available && selfUpdate.declinedVersion != selfUpdate.releaseVersion;
    if (offerReady || offerAvailable) {
      selfUpdate.promptPosted = true;
      PostMessageW(mainWindow.hwnd, WM_PROMPT_LAUNCHER_UPDATE, 0, 0);
    }
  }
  RunDeferredAction();
  PollGameCheck();
  // The game prompt waits while a launcher update is mandatory or pending and while a modal window
  // is open; promptedKey stops a second post for the same GameUpdatePromptKey.
  if (!selfUpdate.mandatory && !IsLauncherUpdatePending() && !mainWindow.modalOpen() && IsGameUpdateRequired() &&
      GameUpdatePromptKey() != gameCheck.promptedKey) {
    PostMessageW(mainWindow.hwnd, WM_PROMPT_GAME_UPDATE, 0, 0);
  }
  RunPollTickHook();
}

int CardIndexAt(int px, int py) {
  if (mainWindow.settingsPage || mainWindow.cards.empty()) return -1;
  // Client pixels become logical units by dividing by the scale: at scale 1.5 a click at py 900 is
  // y 600, inside the band.
  int y = static_cast<int>(py / mainWindow.dpiScale);
  if (py < 0 || y < kCardBandTop || y > kCardBandBottom) return -1;
  int x = static_cast<int>(px / mainWindow.dpiScale);
  if (px < 0 || x <= 23) return -1;
  // The pitch is one column plus its gap: clientWidth 1240 gives (1240 - 84) / 3 + 18 = 385 + 18 =
  // 403, so x 24..426 is card 0 and x 427..829 is card 1.
  int pitch = (mainWindow.clientWidth - 84) / 3 + 18;
  // A width too small for a positive pitch hits no card, which also keeps the division below from
  // dividing by zero.
  if (pitch <= 0) return -1;
  int index = (x - 24) / pitch;
  // A column past the third, or past the end of the card list, is no hit.
  int painted = std::min<int>(kPaintedCards, static_cast<int>(mainWindow.cards.size()));
  return index < painted ? index : -1;
}

std::wstring CardLinkAt(int px, int py) {
  const int index = CardIndexAt(px, py);
  if (index < 0) return {};
  // The same rule as the one the card's link passed when it was read, so a card that shows a
  // link ("HTTPS://..." included) opens it.
  return SanitizeNewsUrl(mainWindow.cards[static_cast<std::size_t>(index)].url);
}

}  // namespace lumvik::launcher
