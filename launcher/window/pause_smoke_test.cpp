/*
 * Runs the pause smoke test. RunPauseSmokeTest points the worker's pause and cancel flag files
 * into a per-process temporary folder, sets the language to "pt" and marks a run as running.
 * PauseSmokeScenario then feeds synthetic worker lines through HandleWorkerLine and sends clicks
 * and messages to the main window, checking workerRun, the flag files and the controls after each
 * step. The steps depend on each other's state, so they must run in this order. Afterwards
 * RunPauseSmokeTest restores the saved paths and language, whatever the result.
 */
#include "launcher/window/pause_smoke_test.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "launcher/core/file_ops.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

constexpr std::wstring_view kL1 = L"PROGRESS\ttransfer\t50\t100\tfile.bin\t5242880\t1048576\tfile\t4500\t10000";
constexpr std::wstring_view kL2 = L"PROGRESS\ttransfer\t60\t100\tfile.bin\t6291456\t1048576\tfile\t5400\t10000";
constexpr std::wstring_view kLP = L"PROGRESS\tpaused\t60\t100\tfile.bin\t6291456\t0\tfile\t5400\t10000";
constexpr std::wstring_view kLR = L"PROGRESS\tresumed\t60\t100\tfile.bin\t6291456\t0\tfile\t5400\t10000";
constexpr std::wstring_view kLE = L"ERROR\tTest error";
constexpr std::wstring_view kLA = L"PROGRESS\tapplying\t0\t2\tfile.bin\t6291456\t0\tfiles\t9000\t10000";
constexpr std::wstring_view kLD = L"DONE\ttest";

void Feed(std::wstring_view line) { HandleWorkerLine(line); }

// As a click would: the control's id and its window.
void ClickPause() {
  // The control's handle goes in lParam, so the click reaches the main window's WM_COMMAND
  // handling just as a real click would.
  SendMessageW(mainWindow.hwnd, WM_COMMAND, MAKEWPARAM(IDC_PAUSE, BN_CLICKED),
               reinterpret_cast<LPARAM>(ControlWindow(IDC_PAUSE)));
}

// A flag file whose presence cannot be told (any error but its absence) fails both checks.
enum class Presence { kPresent, kAbsent, kUnknown };

Presence FlagPresence(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Presence::kPresent;
  const DWORD error = GetLastError();
  // Any other error, such as access denied, gives kUnknown, so both the Exists and the Absent
  // checks fail.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Presence::kAbsent : Presence::kUnknown;
}
bool PauseFlagExists() { return FlagPresence(workerRun.pauseFlagPath) == Presence::kPresent; }
bool PauseFlagAbsent() { return FlagPresence(workerRun.pauseFlagPath) == Presence::kAbsent; }
bool CancelFlagExists() { return FlagPresence(workerRun.cancelFlagPath) == Presence::kPresent; }
bool CancelFlagAbsent() { return FlagPresence(workerRun.cancelFlagPath) == Presence::kAbsent; }

// The style bit, not IsWindowVisible: the main window itself is hidden in test mode.
bool PauseButtonShown() {
  HWND button = ControlWindow(IDC_PAUSE);
  return button && (GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE);
}
bool Enabled(int id) {
  HWND control = ControlWindow(id);
  return control && IsWindowEnabled(control);
}
std::wstring PauseButtonText() { return GetControlText(IDC_PAUSE); }

bool Contains(const std::wstring& text, std::wstring_view part) { return text.find(part) != std::wstring::npos; }

// The user's temporary folder, without its trailing separator; empty when it cannot be told.
std::wstring TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  // A return of 0 means failure. A value above MAX_PATH + 1 is the size the path would need,
  // meaning it did not fit in the buffer.
  if (length == 0 || length > MAX_PATH + 1) return {};
  // The separator is stripped so that JoinPath adds exactly one.
  return StripTrailingSeparators(std::wstring(buffer, length));
}

}  // namespace

int PauseSmokeScenario() {
  WorkerRunState& run = workerRun;

  // Before any worker line, the pause button must be shown but disabled.
  if (!PauseButtonShown() || Enabled(IDC_PAUSE)) return kPauseSmokeButtonNotIdle;

  Feed(kL1);
  ClickPause();
  if (!PauseFlagExists() || !run.pauseRequested || run.paused || run.phaseText != UiText(L"pausing") ||
      PauseButtonText() != UiText(L"resume") || !Enabled(IDC_CANCEL_RUN)) {
    return kPauseSmokePauseClick;
  }

  // A progress line that arrives while a pause is pending must not replace the "pausing" text.
  Feed(kL2);
  if (run.phaseText != UiText(L"pausing")) return kPauseSmokePausingKept;

  Feed(kLP);
  if (!run.paused || run.phaseText != UiText(L"paused") || run.phaseFraction != 0.6 || run.overallFraction != 0.54 ||
      !Contains(run.detailText, L"0.0 MiB/s") || !Contains(run.detailText, L"6.0 MiB")) {
    return kPauseSmokePausedLine;
  }

  // The loop ends on "es", so "pt" is set again before the resume click.
  for (const wchar_t* language : {L"pt", L"en", L"es"}) {
    launcherSettings.uiLanguage = language;
    UpdatePauseControls();
    if (PauseButtonText() != UiText(L"resume") || run.phaseText != UiText(L"paused")) return kPauseSmokeLanguages;
  }

  launcherSettings.uiLanguage = L"pt";
  ClickPause();
  if (!PauseFlagAbsent() || run.pauseRequested || run.phaseText != UiText(L"resuming")) return kPauseSmokeResumeClick;

  Feed(kLR);
  // Resuming brings back the phase text saved when the pause began.
  if (run.paused || run.phaseText != run.phaseTextBeforePause || !Enabled(IDC_PAUSE)) return kPauseSmokeResumedLine;

  // A "paused" line that arrives after the player already resumed.
  TogglePause();
  TogglePause();
  Feed(kLP);
  if (run.pauseRequested || !PauseFlagAbsent() || run.phaseText != UiText(L"resuming")) {
    return kPauseSmokeLatePausedLine;
  }

  // After a cancel, neither a pause click nor a "paused" line replaces the cancel text.
  Feed(kLR);
  TogglePause();
  Feed(kLP);
  CancelWorkerRun();
  TogglePause();
  Feed(kLP);
  // The expected text is the localized "cancel" followed by an ellipsis (U+2026).
  if (!run.cancelRequested || !CancelFlagExists() || Enabled(IDC_PAUSE) ||
      run.phaseText != UiText(L"cancel") + L"\u2026") {
    return kPauseSmokeCancel;
  }

  run.doneSeen = false;
  // After the exit message every trace of the run must be gone: both flag files absent, the pause
  // state cleared and the pause button hidden.
  SendMessageW(mainWindow.hwnd, WM_WORKER_EXITED, 1, 0);
  if (run.running || run.pauseRequested || run.paused || !PauseFlagAbsent() || !CancelFlagAbsent() ||
      PauseButtonShown()) {
    return kPauseSmokeExited;
  }

  // Marks a run again and lays out the controls, so the error and phase checks have a live pause
  // button.
  run.running = true;
  LayoutControls();
  Feed(kL2);
  TogglePause();
  Feed(kLE);
  if (run.pauseRequested || run.paused || !PauseFlagAbsent() || run.phaseText != L"Test error") {
    return kPauseSmokeErrorLine;
  }

  Feed(kL2);
  TogglePause();
  Feed(kLA);
  TogglePause();
  // Once kLA has been fed, pausing is not allowed, so the toggle after it must change nothing.
  if (run.pauseAllowed || run.pauseRequested || Enabled(IDC_PAUSE) || !PauseFlagAbsent() ||
      run.phaseText == UiText(L"pausing")) {
    return kPauseSmokeUnpausablePhase;
  }

  Feed(kLD);
  // The DONE line must end pausing and fill the overall bar (1.0).
  if (run.pauseAllowed || run.overallFraction != 1.0) return kPauseSmokeDone;
  return 0;
}

int RunPauseSmokeTest() {
  const std::wstring temporary = TemporaryFolder();
  // Both folder failures return before any state is saved or changed.
  if (temporary.empty()) return kPauseSmokeNoFolder;
  // The process id in the name keeps launchers that run at the same time from sharing flag files.
  const std::wstring folder = JoinPath(temporary, L"LumvikPauseSmoke-" + std::to_wstring(GetCurrentProcessId()));
  if (!file_ops::CreateFolderTree(folder)) return kPauseSmokeNoFolder;

  WorkerRunState& run = workerRun;
  const std::wstring savedPauseFlag = run.pauseFlagPath;
  const std::wstring savedCancelFlag = run.cancelFlagPath;
  const std::wstring savedLanguage = launcherSettings.uiLanguage;
  run.pauseFlagPath = JoinPath(folder, L"pause.flag");
  run.cancelFlagPath = JoinPath(folder, L"cancel.flag");
  launcherSettings.uiLanguage = L"pt";

  // Clearing the pause state first lets a second run start clean after an earlier one.
  ResetPauseState();
  run.running = true;
  run.overallFraction = 0;
  LayoutControls();

  const int result = PauseSmokeScenario();

  run.running = false;
  run.doneSeen = false;
  ResetPauseState();
  // The cancel flag is deleted while run still holds the scratch path, so the saved paths are
  // restored only afterwards.
  file_ops::Delete(run.cancelFlagPath);
  RemoveDirectoryW(folder.c_str());  // only when empty; errors ignored
  run.pauseFlagPath = savedPauseFlag;
  run.cancelFlagPath = savedCancelFlag;
  launcherSettings.uiLanguage = savedLanguage;
  LayoutControls();
  return result;
}

}  // namespace lumvik::launcher
