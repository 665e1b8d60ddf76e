/*
 * Runs the update worker's check mode in the background and ties its result to a source key made
 * from the root, the architecture and the three Update config values. StartGameCheck starts one
 * run tagged with the current key. PollGameCheck, called repeatedly, stops a run whose tag went
 * stale and applies a finished run only if its tag still matches and no visible worker run is
 * going. After applying a result it posts either the message that play was waiting for or the
 * game-update prompt. When the key changes, the stored result is cleared and a new check starts
 * once nothing is running. RefreshInstallState separately tracks whether a client is installed or
 * present, and shows or hides the architecture buttons.
 */
#include "launcher/core/game_check.h"

#include "launcher/core/check_outcome.h"
#include "launcher/core/child_text.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/launcher_update_gate.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {

// Shared with the window code, which reads these to draw status and the main action.
GameCheckState gameCheck;
InstallState installState;

namespace {

// sourceKey is left alone; callers set it to the key the next result will belong to.
void ClearCheckResult() {
  gameCheck.result.clear();
  gameCheck.availableVersion.clear();
  gameCheck.updateAvailable = false;
}

// No check runs beside a visible run, while a close waits for one, or while the launcher
// update is mandatory.
bool CheckMayRun() {
  return startup.interactive && !workerRun.running && !workerRun.closeRequested &&
         !LauncherGate().IsLauncherUpdateMandatory();
}

}  // namespace

UpdateSource ReadUpdateSource() {
  UpdateSource source;
  source.sha256 = ReadConfigValue(L"Update", L"SHA256", L"");
  source.manifestUrl = ReadConfigValue(L"Update", L"ManifestUrl", L"");
  source.catalogUrl = ReadConfigValue(L"Update", L"CatalogUrl", L"");
  return source;
}

std::wstring UpdateSourceKey() {
  UpdateSource source = ReadUpdateSource();
  return launcherSettings.root + L"|" + launcherSettings.architecture + L"|" + source.catalogUrl +
         L"|" + source.manifestUrl + L"|" + source.sha256;
}

void StartGameCheck() {
  // Only one check runs at a time; a check already running is left to finish.
  if (!CheckMayRun() || gameCheckRunner.process) return;
  // While a launcher update is pending, the game check gives way to the launcher's self-check,
  // which is started only once.
  if (LauncherGate().IsLauncherUpdatePending()) {
    if (!LauncherGate().SelfCheckFinished()) LauncherGate().StartLauncherSelfCheck();
    return;
  }
  UpdateSource source = ReadUpdateSource();
  // An unusable source starts nothing and leaves the previous result in place.
  if (!source.Usable()) return;
  std::wstring key = UpdateSourceKey();
  if (key != gameCheck.sourceKey) {
    ClearCheckResult();
    UpdateMainActionText();
  }
  // This is set even when the start below fails, so the poll's restart test sees this key as
  // handled and does not retry a failing start on every pass.
  gameCheck.sourceKey = key;
  std::wstring program = launcherPaths.launcherDir + L"\\LumvikGRUpdateWorker.exe";
  std::wstring line =
      BuildCheckCommandLine(program, launcherSettings.root, launcherSettings.architecture, source);
  if (!gameCheckRunner.Start(program, std::move(line), launcherPaths.launcherDir, key)) {
    gameCheck.result = L"checkFailed";
    InvalidateStatusAreas();
  }
}

void PollGameCheck() {
  std::wstring key = UpdateSourceKey();
  if (key != gameCheck.sourceKey) {
    // Only a run started for another key is stopped. A run already tagged with the new key keeps
    // going.
    if (gameCheckRunner.process && gameCheckRunner.tag != key) gameCheckRunner.Stop();
    ClearCheckResult();
    UpdateMainActionText();
  }
  RunnerResult finished;
  // A finished run is applied only if its tag matches the current key and no visible worker run is
  // going. Otherwise its result never reaches gameCheck.
  if (CollectFinishedRun(gameCheckRunner, finished) && finished.tag == key && !workerRun.running) {
    gameCheck.sourceKey = finished.tag;
    CheckOutcome outcome = ReadCheckOutcome(finished.output, finished.exitCode);
    // A counted outcome replaces result, version and the update flag together.
    if (outcome.counted) {
      gameCheck.result = outcome.result;
      gameCheck.availableVersion = outcome.availableVersion;
      gameCheck.updateAvailable = outcome.updateAvailable;
    } else {
      // An update found earlier for the same source stays offered.
      gameCheck.result = L"checkFailed";
      if (!gameCheck.updateAvailable) gameCheck.availableVersion.clear();
    }
    UpdateMainActionText();
    InvalidateStatusAreas();
    HWND window = Window().MainWindowHandle();
    // A waiting play gets its message whatever the outcome, and in that case no update prompt is
    // posted in the same pass.
    if (gameCheck.playWaiting) {
      gameCheck.playWaiting = false;
      PostMessageW(window, WM_CHECK_BEFORE_PLAY_DONE, 0, 0);
    } else if (outcome.counted && IsGameUpdateRequired() && Window().HasAnyClient() &&
               startup.interactive) {
      PostMessageW(window, WM_PROMPT_GAME_UPDATE, 0, 0);
    }
  }
  // After a key change with nothing running, the old result is cleared and a new check starts in
  // the same poll. For example, after switching from x64 to x86, the stopped run's key no longer
  // matches.
  if (!workerRun.running && startup.interactive && gameCheck.sourceKey != UpdateSourceKey() &&
      !gameCheckRunner.process) {
    ClearCheckResult();
    StartGameCheck();
  }
}

bool IsGameUpdateRequired() {
  // An update found for a previous key does not count once the root, architecture or source
  // changes.
  return gameCheck.updateAvailable && gameCheck.sourceKey == UpdateSourceKey();
}

// The key changes when either the source or the offered version changes.
std::wstring GameUpdatePromptKey() { return UpdateSourceKey() + L"|" + gameCheck.availableVersion; }

void RefreshInstallState() {
  std::wstring ignored;
  bool installed = ValidateInstallation(launcherSettings, ignored);
  bool present = installed || Window().HasAnyClient();
  // When neither flag changed, nothing is redrawn and no control is touched.
  if (installed == installState.clientInstalled && present == installState.clientPresent) return;
  installState.clientInstalled = installed;
  installState.clientPresent = present;
  UpdateMainActionText();
  // The architecture buttons are hidden while the settings page is shown or when no client is
  // present.
  bool shown = !Window().IsSettingsPageShown() && present;
  Window().ShowControl(IDC_ARCH_X86, shown);
  Window().ShowControl(IDC_ARCH_X64, shown);
  InvalidateStatusAreas();
}

}  // namespace lumvik::launcher
