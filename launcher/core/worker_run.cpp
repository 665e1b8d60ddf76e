/*
 * Starts, pauses, cancels and ends a visible worker run. The worker hears of pause and cancel only
 * through flag files in a control folder. StartWorkerRun checks the gates, prepares those files,
 * launches the worker hidden and hands its pipe to a reader thread. FinishWorkerRun takes the exit
 * code, releases the thread, process and job, and sets the final status. PromptGameUpdate asks the
 * player and may start an update run. All of them share the workerRun and gameCheck state.
 */
#include "launcher/core/worker_run.h"

#include <string>

#include "common/child_process.h"
#include "launcher/core/client_process.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/launcher_update_gate.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/win32_error.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_command_line.h"
#include "launcher/core/worker_output_reader.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {
namespace {

std::wstring TextOf(std::wstring_view key) { return Window().Text(key); }
const std::wstring kEllipsis = L"\u2026";

// The gates before anything is touched; false when the run must not start.
bool RunMayStart(bool verify, bool install, UpdateSource& source, std::wstring& worker) {
  // Nothing starts while a run is active, a launcher self-update is busy, or no root folder is
  // set.
  if (workerRun.running || LauncherGate().IsSelfUpdateBusy() || launcherSettings.root.empty()) {
    return false;
  }
  // install takes precedence over verify when both are true.
  DeferredAction action = install  ? DeferredAction::kInstall
                          : verify ? DeferredAction::kVerify
                                   : DeferredAction::kUpdate;
  // When the gate defers the action until the launcher check finishes, nothing starts now.
  if (LauncherGate().DeferUntilLauncherChecked(action)) return false;
  if (LauncherGate().IsLauncherUpdateMandatory()) {
    LauncherGate().PromptLauncherUpdate(true);
    return false;
  }
  // Any pending play wait is dropped and the game check stopped before the client check.
  gameCheck.playWaiting = false;
  gameCheckRunner.Stop();
  std::wstring error;
  if (IsClientRunning(launcherSettings.root, error)) {
    ShowOperationError(TextOf(L"gameRunning"));
    return false;
  }
  // A client check that fails with error text also blocks the run.
  if (!error.empty()) {
    ShowOperationError(error);
    return false;
  }
  source = ReadUpdateSource();
  if (!source.Usable()) {
    ShowOperationError(TextOf(L"updateUnavailable"));
    return false;
  }
  worker = launcherPaths.launcherDir + L"\\LumvikGRUpdateWorker.exe";
  DWORD attributes = GetFileAttributesW(worker.c_str());
  // A folder with the worker's name counts as missing.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ShowOperationError(L"LumvikGRUpdateWorker.exe ausente.");
    return false;
  }
  return true;
}

// The control folder beside the configuration and both flag files cleared.
bool PrepareRunControlFiles() {
  // The flags live in .lumvik-launcher beside the configuration file, and both paths reach the
  // worker on its command line.
  std::wstring folder = JoinPath(ParentFolder(launcherPaths.configPath), L".lumvik-launcher");
  if (!file_ops::CreateFolderTree(folder)) {
    DWORD error = GetLastError();
    ShowOperationError(FormatWin32Error(folder, error));
    return false;
  }
  workerRun.cancelFlagPath = folder + L"\\cancel.flag";
  // Only the pause flag's removal is checked. A cancel flag that cannot be deleted does not stop
  // the run.
  file_ops::Delete(workerRun.cancelFlagPath);
  workerRun.pauseFlagPath = folder + L"\\pause.flag";
  if (!DeletePauseFlag()) {
    ShowOperationError(TextOf(L"pauseControlError"));
    return false;
  }
  // Also clears the pause and cancel requests left by an earlier run.
  ResetPauseState();
  return true;
}

bool CreateFlagFile(const std::wstring& path, DWORD share) {
  HANDLE file = file_ops::CreateForWriting(path, GENERIC_WRITE, share, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

void StartWorkerRun(bool verify, bool install) {
  UpdateSource source;
  std::wstring worker;
  if (!RunMayStart(verify, install, source, worker)) return;
  if (!PrepareRunControlFiles()) return;
  std::wstring line =
      BuildRunCommandLine(worker, verify, launcherSettings.root, launcherSettings.architecture,
                          source, workerRun.cancelFlagPath, workerRun.pauseFlagPath);
  StartedChild child = StartHiddenChild({worker, line, launcherPaths.launcherDir});
  switch (child.failedStep) {
    case ChildStep::kNone:
    // A failed resume still counts as started; Resume is called again below.
    case ChildStep::kResume: break;
    case ChildStep::kPipe: ShowOperationError(L"Pipe indisponível"); return;
    case ChildStep::kNullDevice:
    case ChildStep::kAttributes:
    case ChildStep::kProcess:
      ShowOperationError(L"Não foi possível iniciar o atualizador.");
      return;
    case ChildStep::kJob:
    case ChildStep::kAssign:
      ShowOperationError(L"Não foi possível controlar o processo de atualização.");
      return;
  }
  // The state is set before the child resumes and before the reader exists, so arriving lines and
  // the exit message find a running run.
  workerRun.job = std::move(child.job);
  workerRun.process = std::move(child.process);
  workerRun.running = true;
  workerRun.doneSeen = false;
  // The settings page opens after an install, and also after any run that started with no client
  // present.
  workerRun.configureAfterInstall = install || !installState.clientPresent;
  workerRun.phaseFraction = 0;
  workerRun.overallFraction = 0;
  workerRun.detailText.clear();
  workerRun.itemText.clear();
  workerRun.installedVersion.clear();
  workerRun.phaseText = TextOf(L"preparing");
  child.Resume();

  // The reader gets the raw handles: it closes the pipe and only waits on the process.
  auto* args = new WorkerReaderArgs{child.output.get(), workerRun.process.get(),
                                    Window().MainWindowHandle(), PostMessageW};
  HANDLE reader = CreateThread(nullptr, 0, WorkerOutputReader, args, 0, nullptr);
  if (reader == nullptr) {
    // No thread took the arguments, so they are freed here, and the worker gets up to 5 seconds to
    // end before its handle closes.
    delete args;
    child.output.reset();
    workerRun.job.reset();  // kill-on-close ends the worker
    WaitForSingleObject(workerRun.process.get(), 5000);
    workerRun.process.reset();
    workerRun.running = false;
    ShowOperationError(L"Não foi possível acompanhar o atualizador.");
    return;
  }
  // release, not reset: the pipe now belongs to the reader.
  child.output.release();  // the reader closes it
  workerRun.readerThread.reset(reader);
  LayoutControls();
}

void TogglePause() {
  WorkerRunState& run = workerRun;
  // Ignored unless a live run is in a pausable phase with no cancel or close pending.
  if (!run.running || !run.pauseAllowed || run.cancelRequested || run.closeRequested) return;
  if (run.pauseRequested) {
    // A pause is withdrawn by deleting its flag. The state changes only when the file is gone.
    if (!DeletePauseFlag()) {
      ShowOperationError(TextOf(L"pauseControlError"));
      return;
    }
    run.pauseRequested = false;
    // If the worker already reported paused, "resuming" shows until its resumed line arrives.
    // Otherwise the text from before the pause returns.
    run.phaseText = run.paused ? TextOf(L"resuming") : run.phaseTextBeforePause;
  } else {
    // The empty file is created and closed at once; its presence is the pause request.
    if (!CreateFlagFile(run.pauseFlagPath, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
      ShowOperationError(TextOf(L"pauseControlError"));
      return;
    }
    run.pauseRequested = true;
    run.phaseText = TextOf(run.paused ? L"paused" : L"pausing");
  }
  UpdatePauseControls();
  InvalidateStatusAreas();
}

void CancelWorkerRun() {
  WorkerRunState& run = workerRun;
  if (!run.running) return;
  // The request is recorded even when the flag cannot be written, so the controls still disable.
  run.cancelRequested = true;
  // Without the file the worker would never hear of the cancel: end it at once.
  if (!CreateFlagFile(run.cancelFlagPath, FILE_SHARE_READ) && run.job) {
    TerminateJobObject(run.job.get(), kStoppedExitCode);
  }
  run.phaseText = TextOf(L"cancel") + kEllipsis;
  UpdatePauseControls();
  InvalidateStatusAreas();
}

void FinishWorkerRun(DWORD exitCode) {
  WorkerRunState& run = workerRun;
  Window().KillCloseTimer();
  // Waits at most 3 seconds for the reader before dropping its handle.
  if (run.readerThread) WaitForSingleObject(run.readerThread.get(), 3000);
  run.readerThread.reset();
  run.process.reset();
  run.job.reset();  // ends anything the worker left running
  run.running = false;
  // The cancel flag is deleted here. ResetPauseState removes the pause flag and clears the
  // requests.
  if (!run.cancelFlagPath.empty()) file_ops::Delete(run.cancelFlagPath);
  ResetPauseState();

  // Success needs both a DONE line and exit code 0. A DONE followed by exit code 1 counts as a
  // failure.
  const bool success = run.doneSeen && exitCode == 0;
  if (success) {
    std::wstring error;
    // The error text from writing the version is not checked.
    WriteInstalledVersion(run.installedVersion, error);
    Window().SetStatusText(TextOf(L"completed"));
    // Records the check as up to date at the installed version, with the current source key.
    gameCheck.result = L"upToDate";
    gameCheck.availableVersion = run.installedVersion;
    gameCheck.updateAvailable = false;
    gameCheck.sourceKey = UpdateSourceKey();
  } else if (run.doneSeen) {
    // The worker said DONE, yet the run failed (killed, or its exit code unreadable): the
    // "completed" text of the DONE line must not stand as the result.
    run.phaseText = TextOf(L"operationError");
    Window().SetStatusText(run.phaseText);
  } else {
    // Otherwise the last phase text, such as an ERROR message, becomes the status.
    Window().SetStatusText(run.phaseText);
  }

  // After a successful install, the settings page opens instead of the usual layout, unless the
  // window is closing.
  if (run.configureAfterInstall && success && !run.closeRequested) {
    run.configureAfterInstall = false;
    Window().OpenSettingsPage();
    Window().SetStatusText(TextOf(L"installedConfigure"));
    InvalidateStatusAreas();
    return;
  }
  run.configureAfterInstall = false;
  // A close asked for during the run is carried out now that the run has ended.
  if (run.closeRequested) {
    Window().DestroyMainWindow();
  } else {
    LayoutControls();
  }
}

void PromptGameUpdate(bool beforePlay) {
  if (workerRun.running || LauncherGate().IsLauncherUpdateMandatory()) return;
  // No prompt while a launcher update is pending, a close is requested, a dialog is open, no
  // update is required or no client is present.
  if (LauncherGate().IsLauncherUpdatePending() || workerRun.closeRequested ||
      Window().IsModalOpen() || !IsGameUpdateRequired() || !Window().HasAnyClient()) {
    return;
  }
  std::wstring key = GameUpdatePromptKey();
  // Outside play, each prompt key is asked only once. Before play, the player is always asked.
  if (!beforePlay && key == gameCheck.promptedKey) return;
  gameCheck.promptedKey = key;
  int answer = 0;
  {
    // ModalScope is held only while the dialog runs.
    ModalScope dialog;
    answer = Window().RunGameUpdateDialog(beforePlay);
  }
  // The requirement is checked again after the dialog closes, before the update run starts.
  if (answer == IDC_DIALOG_YES && IsGameUpdateRequired()) {
    Window().LeaveSettingsPage();
    Window().ApplyUiLanguage();
    StartWorkerRun(false, false);
  }
}

}  // namespace lumvik::launcher
