// The refine test's launcher-update parts: the gate with its deferred game actions and the two
// launcher-update dialogs (TestLauncherUpdatePrompts), and the launcher-update button with the
// ready marker of a launcher started by a hand-off (TestSelfHealth).
#include <string>
#include <string_view>

#include "launcher/core/file_ops.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/ready_marker.h"
#include "launcher/core/self_update_control.h"
#include "launcher/core/startup_state.h"
#include "launcher/window/dialog_screenshot.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/refine_smoke_support.h"
#include "launcher/window/refine_smoke_test.h"
#include "launcher/window/update_dialog.h"

namespace lumvik::launcher {
namespace {

using refine::Click;
using refine::ScopedDialog;

// Set as the release in CheckGateSteps, then copied into the declined and ready-prompted versions
// to open the gate.
constexpr wchar_t kReleaseVersion[] = L"0.3.0.9";
// Synthetic: 32 lowercase hexadecimal digits, as the self-updater's tokens are.
constexpr wchar_t kSyntheticToken[] = L"5e1f0123456789abcdef0123456789ab";
constexpr std::string_view kSyntheticContent = "synthetic";

bool Pending() { return IsLauncherUpdatePending(); }

// Takes a posted WM_RUN_DEFERRED_ACTION out of the main window's queue; its action, or none.
bool TakeDeferredMessage(WPARAM& action) {
  // Filtered to this one message on the main window with PM_REMOVE, so each call takes at most one
  // and leaves other messages queued.
  MSG message;
  if (!PeekMessageW(&message, mainWindow.hwnd, WM_RUN_DEFERRED_ACTION, WM_RUN_DEFERRED_ACTION, PM_REMOVE)) {
    return false;
  }
  action = message.wParam;
  return true;
}
// Taking the message also removes it, so a later step cannot see it.
bool DeferredMessageWaits() {
  WPARAM ignored = 0;
  return TakeDeferredMessage(ignored);
}

// The steps must run in this order, since each builds on the state the one before left; it starts
// from the flags TestLauncherUpdatePrompts resets, with checkFinished, available, ready and
// mandatory all false.
int CheckGateSteps() {
  if (!Pending()) return kGatePendingBeforeCheck;  // no launcher check has finished yet
  // A finished check with no release available must open the gate.
  selfUpdate.checkFinished = true;
  if (Pending()) return kGateOpenAfterCheck;
  selfUpdate.releaseVersion = kReleaseVersion;
  selfUpdate.available = true;
  // Both are cleared so that the release counts as neither declined nor prompted.
  selfUpdate.declinedVersion.clear();
  selfUpdate.readyPromptedVersion.clear();
  if (!Pending()) return kGatePendingForOffer;  // a release that was not offered yet
  StartGameCheck();
  // While the gate is pending, StartGameCheck must start no worker process.
  if (gameCheckRunner.process) return kGateHoldsGameCheck;
  // Deferring must succeed and record kUpdate as the waiting action.
  if (!DeferUntilLauncherChecked(DeferredAction::kUpdate) || selfUpdate.deferredAction != DeferredAction::kUpdate) {
    return kGateDefersAction;
  }
  // While the gate is pending the action stays where it is.
  RunDeferredAction();
  if (DeferredMessageWaits()) return kGateKeepsActionWhilePending;
  selfUpdate.declinedVersion = selfUpdate.releaseVersion;
  if (Pending()) return kGateOpenAfterDecline;
  RunDeferredAction();
  WPARAM action = 0;
  // Once the gate is open, RunDeferredAction must post exactly this message with kUpdate as its
  // wParam and reset the waiting action to kNone; taking it here keeps it out of the main window's
  // queue.
  const bool posted = TakeDeferredMessage(action);
  if (!posted || action != static_cast<WPARAM>(DeferredAction::kUpdate) ||
      selfUpdate.deferredAction != DeferredAction::kNone) {
    return kGateRunsActionWhenOpen;
  }
  selfUpdate.ready = true;
  // With ready set and readyPromptedVersion still empty from above, the gate must be pending
  // again.
  if (!Pending()) return kGatePendingForReady;
  selfUpdate.readyPromptedVersion = selfUpdate.releaseVersion;
  if (Pending()) return kGateOpenAfterReadyPrompt;
  // A mandatory launcher update drops the waiting action instead of running it.
  selfUpdate.deferredAction = DeferredAction::kPlay;
  selfUpdate.mandatory = true;
  RunDeferredAction();
  // Taken before the test, so any posted message is removed whatever the outcome.
  const bool waits = DeferredMessageWaits();
  if (selfUpdate.deferredAction != DeferredAction::kNone || waits) return kGateMandatoryDropsAction;
  return 0;
}

// The dialog itself, then its two buttons at their places, as the player would see it.
void SaveUpdateDialogPicture(HWND dialog, const UpdateDialogModel& model, const std::wstring& path) {
  // Paints through PaintUpdateDialog with the model, then prints both buttons over it; a missing
  // section writes no file and returns quietly.
  RECT client{};
  GetClientRect(dialog, &client);
  OffscreenCanvas canvas(client.right, client.bottom);
  if (!canvas.ok()) return;  // nothing to write from a missing section
  PaintUpdateDialog(dialog, canvas.hdc(), model);
  for (int id : {IDC_DIALOG_YES, IDC_DIALOG_NO}) {
    HWND button = GetDlgItem(dialog, id);
    if (button != nullptr) PrintChildAtPlace(dialog, button, canvas.hdc(), WM_PRINTCLIENT, PRF_CLIENT);
  }
  WriteScreenshotFile(path, canvas);
}

// ready chooses the restart dialog over the update one; each pass answers a first dialog No and a
// second, fresh one Yes.
int CheckLauncherUpdateDialog(bool ready, const std::wstring& language) {
  {
    UpdateDialogModel model = LauncherUpdateDialogModel(BuildLauncherUpdateDialog(ready));
    const ScopedDialog dialog(CreateUpdateDialogWindow(model));
    if (!dialog) return kLauncherDialogMissing;
    wchar_t yesText[256] = {};
    // The buffer holds 255 characters and a terminator; longer button text would be cut and then
    // differ from model.yesText.
    GetDlgItemTextW(dialog.get(), IDC_DIALOG_YES, yesText, 256);
    if (model.yesText != yesText || model.body.empty()) return kLauncherDialogTexts;
    // e.g. ready true and language "en" give "launcher-restart-en.bmp".
    const std::wstring name = (ready ? L"launcher-restart-" : L"launcher-update-") + language + L".bmp";
    // Written into the folder of launcherPaths.configPath; the write's result is not looked at.
    SaveUpdateDialogPicture(dialog.get(), model, refine::PicturePath(launcherPaths.configPath, name));
    Click(dialog.get(), IDC_DIALOG_NO);
    if (!model.done || model.result != IDC_DIALOG_NO) return kLauncherDialogNo;
  }
  // A fresh model and window, since the first model is already done.
  UpdateDialogModel model = LauncherUpdateDialogModel(BuildLauncherUpdateDialog(ready));
  const ScopedDialog dialog(CreateUpdateDialogWindow(model));
  if (!dialog) return kLauncherDialogSecondMissing;
  Click(dialog.get(), IDC_DIALOG_YES);
  if (!model.done || model.result != IDC_DIALOG_YES) return kLauncherDialogYes;
  return 0;
}

void PutSyntheticProgram(const std::wstring& path) {
  HANDLE file = file_ops::CreateForWriting(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return;  // skipped: the marker check then tells
  file_ops::WriteAll(file, kSyntheticContent.data(), kSyntheticContent.size());
  CloseHandle(file);
}

}  // namespace

// Runs the gate steps once, then both launcher-update dialogs in each language; the saved fields
// are put back only after a passing run.
int TestLauncherUpdatePrompts() {
  const SelfUpdateState& s = selfUpdate;
  const std::wstring savedRelease = s.releaseVersion, savedDeclined = s.declinedVersion,
                     savedReadyPrompted = s.readyPromptedVersion;
  const bool savedCheckFinished = s.checkFinished, savedMandatory = s.mandatory;
  const bool savedInteractive = startup.interactive;
  const std::wstring savedLanguage = launcherSettings.uiLanguage;

  startup.interactive = true;
  // The starting state the first gate step expects: no launcher check finished yet, nothing
  // available, ready or mandatory.
  selfUpdate.checkFinished = false;
  selfUpdate.available = false;
  selfUpdate.ready = false;
  selfUpdate.mandatory = false;
  if (const int result = CheckGateSteps(); result != 0) return result;

  for (const wchar_t* language : refine::kLanguages) {
    launcherSettings.uiLanguage = language;
    for (bool ready : {false, true}) {
      if (const int result = CheckLauncherUpdateDialog(ready, language); result != 0) return result;
    }
  }

  // available, ready and deferredAction were not saved, so they are set to their off values rather
  // than put back.
  selfUpdate.available = false;
  selfUpdate.ready = false;
  selfUpdate.deferredAction = DeferredAction::kNone;
  selfUpdate.mandatory = savedMandatory;
  startup.interactive = savedInteractive;
  selfUpdate.checkFinished = savedCheckFinished;
  launcherSettings.uiLanguage = savedLanguage;
  selfUpdate.releaseVersion = savedRelease;
  selfUpdate.declinedVersion = savedDeclined;
  selfUpdate.readyPromptedVersion = savedReadyPrompted;
  return 0;
}

// Checks the launcher-update button and the busy controls in each language, then that a ready
// marker is written under a scratch launcher folder.
int TestSelfHealth() {
  const std::wstring savedLanguage = launcherSettings.uiLanguage;
  selfUpdate.available = true;
  selfUpdate.ready = false;
  for (const wchar_t* language : refine::kLanguages) {
    launcherSettings.uiLanguage = language;
    // LayoutControls is run again after each flag change so that the controls reflect available
    // and downloading.
    LayoutControls();
    HWND button = ControlWindow(IDC_LAUNCHER_UPDATE);
    // While an update is available and not ready, the button must be shown and enabled.
    if (!refine::HasVisibleStyle(button) || !IsWindowEnabled(button)) return kSelfHealthButton;
    selfUpdate.downloading = true;
    LayoutControls();
    for (int id : {IDC_MAIN_ACTION, IDC_UPDATE, IDC_ACCOUNTS}) {
      HWND control = ControlWindow(id);
      // While downloading, all three controls must exist and be disabled.
      if (control == nullptr || IsWindowEnabled(control)) return kSelfHealthBusyControls;
    }
    selfUpdate.downloading = false;
  }
  selfUpdate.available = false;
  selfUpdate.ready = false;
  launcherSettings.uiLanguage = savedLanguage;

  const std::wstring savedLauncherDir = launcherPaths.launcherDir;
  const std::wstring savedToken = startup.selfUpdateToken;
  const bool savedSettingsLoaded = startup.settingsLoaded;
  // A new folder per run, e.g. <configuration folder>\self-health-test-123456.
  launcherPaths.launcherDir = JoinPath(ParentFolder(launcherPaths.configPath),
                                       L"self-health-test-" + std::to_wstring(GetTickCount64()));
  // A folder that cannot be made leaves the marker unwritten, which the check below reports.
  file_ops::CreateFolderTree(JoinPath(launcherPaths.launcherDir, L".lumvik-launcher-update"));
  // Four program files are put into the folder before the marker is written.
  for (const wchar_t* name : {L"LumvikGRUpdateWorker.exe", L"LumvikPckTool.exe", L"LumvikGRSelfUpdate.exe",
                              L"LumvikGRLauncherRecovery.exe"}) {
    PutSyntheticProgram(JoinPath(launcherPaths.launcherDir, name));
  }
  // Both are set before WriteReadyMarker, and the marker path below expects the token in the
  // file's name.
  startup.settingsLoaded = true;
  startup.selfUpdateToken = kSyntheticToken;
  WriteReadyMarker();
  // e.g. <launcher folder>\.lumvik-launcher-update\ready-<token>; only its existence is checked.
  const std::wstring marker = launcherPaths.launcherDir + L"\\.lumvik-launcher-update\\ready-" + kSyntheticToken;
  const bool written = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
  // Put back before returning, whatever was found, and the controls are laid out again under the
  // restored state.
  launcherPaths.launcherDir = savedLauncherDir;
  startup.selfUpdateToken = savedToken;
  startup.settingsLoaded = savedSettingsLoaded;
  LayoutControls();
  return written ? 0 : kSelfHealthMarker;
}

}  // namespace lumvik::launcher
