/*
 * Drives the launcher's own update from the UI thread. It starts the self-updater program in check
 * or download mode through selfUpdateRunner and reads that program's output while it runs and
 * after it ends. It then starts the cached apply.exe and waits for handoff.ready to name this
 * process before closing the main window. All of this shares the global selfUpdate record:
 * PollSelfUpdate advances it, while the prompt, gate and deferred-action functions read it before
 * acting. Most entry points return early while a worker run, the settings page, a modal dialog, a
 * download, a hand-off or a busy runner is active.
 */
#include "launcher/core/self_update_control.h"

#include <cstdint>
#include <string>

#include "common/build_settings.h"
#include "common/test_hooks.h"
#include "launcher/core/child_text.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/self_update_output.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {

// The single state record shared by the polling code, the prompts and SelfUpdateGate.
SelfUpdateState selfUpdate;

namespace {

// 120000 ms, two minutes, before a hand-off is given up at a time scale of 1.
constexpr std::uint64_t kHandoffWaitMs = 120000;
constexpr wchar_t kSelfUpdater[] = L"LumvikGRSelfUpdate.exe";

std::wstring Message(SelfUpdateText which) {
  return SelfUpdateMessage(which, launcherSettings.uiLanguage);
}

// The hand-off wait as this build runs it: test builds scale it by LUMVIK_HOOK_TIME_SCALE, the
// factor the self-updater's own waits use.
std::uint64_t HandoffWait() { return static_cast<std::uint64_t>(kHandoffWaitMs * hooks::ReadTimeScale()); }

// The runner counts as busy for as long as it holds a process handle.
bool RunnerBusy() { return static_cast<bool>(selfUpdateRunner.process); }
bool Closing() { return workerRun.closeRequested; }

// The program runs from the launcher folder with that folder as its working directory; for
// example, mode "check" yields the quoted program, then "--mode check --root", then the quoted
// folder.
bool StartSelfUpdaterRun(const wchar_t* mode, const wchar_t* tag) {
  const std::wstring& folder = launcherPaths.launcherDir;
  std::wstring program = folder + L"\\" + kSelfUpdater;
  std::wstring line = QuoteArgument(program) + L" --mode " + mode + L" --root " +
                      QuoteArgument(folder);
  return selfUpdateRunner.Start(program, std::move(line), folder, tag);
}

// The first bytes of the hand-off file; empty when it is missing or unreadable.
std::string ReadHandoffFile() {
  // One ReadFile of at most 256 bytes; the share flags let the applier write or delete the file
  // while it is open here.
  std::wstring path = selfUpdate.cacheDir + L"\\handoff.ready";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  char buffer[256];
  DWORD got = 0;
  std::string bytes;
  if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) bytes.assign(buffer, got);
  CloseHandle(file);
  return bytes;
}

void PollHandoff() {
  // Once the hand-off file names this process, apply.exe has taken over, so the launcher stops
  // waiting and closes its window.
  if (HandoffNamesProcess(ReadHandoffFile(), GetCurrentProcessId())) {
    selfUpdate.handoffRunning = false;
    selfUpdate.applyProcess.reset();
    Window().CloseMainWindow();
    return;
  }
  // A zero timeout only asks whether the applier has exited; if it exits, or the deadline passes,
  // before naming this process, the hand-off fails and ready is cleared.
  bool applierEnded = WaitForSingleObject(selfUpdate.applyProcess.get(), 0) == WAIT_OBJECT_0;
  if (applierEnded || GetTickCount64() > selfUpdate.handoffDeadline) {
    selfUpdate.handoffRunning = false;
    selfUpdate.ready = false;
    selfUpdate.applyProcess.reset();
    Window().SetStatusText(Message(SelfUpdateText::kHandoffGivenUp));
    LayoutControls();
  }
}

void PollDownloadProgress() {
  std::string output;
  {
    // The runner's output is shared, so it is copied under outputLock and parsed outside the lock.
    std::lock_guard<std::mutex> lock(selfUpdateRunner.outputLock);
    output = selfUpdateRunner.output;
  }
  // Only the last progress report counts; without one, the fraction and text stay as they were.
  if (auto progress = LastSelfProgress(output)) {
    selfUpdate.downloadFraction = SelfProgressFraction(*progress);
    selfUpdate.statusText = SelfProgressText(*progress);
  }
  InvalidateStatusAreas();
  Window().InvalidateProgressStrip();
}

void ApplyFinishedRun(const RunnerResult& run) {
  bool wasDownload = selfUpdate.downloading;
  selfUpdate.downloading = false;
  // A run that was not a download was a check, so its end sets checkFinished, which SelfUpdateGate
  // reports.
  if (!wasDownload) selfUpdate.checkFinished = true;
  SelfUpdateReport report = ParseSelfUpdateOutput(run.output, run.exitCode, build::kLauncherVersion);
  if (report.cacheSeen) selfUpdate.cacheDir = report.cacheDir;
  // Only a result line changes the stored update facts; results in a state other than the three
  // shown leave the status text unchanged.
  if (report.resultSeen) {
    selfUpdate.releaseVersion = report.releaseVersion;
    selfUpdate.mandatory = report.mandatory;
    selfUpdate.available = report.available;
    selfUpdate.ready = report.ready;
    if (report.resultState == L"READY") {
      Window().SetStatusText(Message(SelfUpdateText::kResultReady));
    } else if (report.resultState == L"AVAILABLE") {
      Window().SetStatusText(Message(SelfUpdateText::kResultAvailable) + report.releaseVersion);
    } else if (report.resultState == L"FAILED") {
      Window().SetStatusText(Message(SelfUpdateText::kResultFailed));
    }
  } else if (wasDownload) {
    Window().SetStatusText(Message(SelfUpdateText::kDownloadWithoutResult));
  }
  LayoutControls();
}

void StartDownload() {
  selfUpdateRunner.Stop();  // an unpolled check result is discarded
  if (!StartSelfUpdaterRun(L"download", L"self-download")) {
    ShowOperationError(Message(SelfUpdateText::kDownloadStartFailed));
    return;
  }
  selfUpdate.downloading = true;
  selfUpdate.downloadFraction = 0;
  selfUpdate.statusText = Message(SelfUpdateText::kDownloadStarted);
  LayoutControls();
}

// The launcher's first step of the restart hand-off: apply.exe outlives us (no job, no pipes).
bool StartApplier() {
  // Without a cache folder reported by an earlier run, there is no apply.exe to start.
  if (selfUpdate.cacheDir.empty()) return false;
  const std::wstring& cache = selfUpdate.cacheDir;
  // Removed first so that a file left by an earlier attempt cannot be taken as this attempt's
  // hand-off.
  file_ops::Delete(cache + L"\\handoff.ready");
  file_ops::Delete(cache + L"\\apply-error.txt");
  std::wstring application = cache + L"\\apply.exe";
  std::wstring line = QuoteArgument(application) + L" --mode apply --root " +
                      QuoteArgument(launcherPaths.launcherDir) + L" --parent " +
                      std::to_wstring(GetCurrentProcessId()) + L" --config " +
                      QuoteArgument(launcherPaths.configPath) + L" --lang " +
                      QuoteArgument(launcherSettings.uiLanguage);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // FALSE passes no handles to the child and CREATE_NO_WINDOW shows no console; the thread handle
  // is closed at once, and the process handle is kept for PollHandoff's wait.
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, cache.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  selfUpdate.applyProcess.reset(info.hProcess);
  return true;
}

void StartHandoff() {
  // Both runners are stopped before the applier starts, so none of their processes is still
  // running when the launcher closes.
  gameCheckRunner.Stop();
  selfUpdateRunner.Stop();
  if (!StartApplier()) {
    ShowOperationError(Message(SelfUpdateText::kRestartStartFailed));  // ready stays: try again
    return;
  }
  selfUpdate.handoffRunning = true;
  // With a time scale of 1 the deadline is now plus 120000 ms; with 0.5 it is now plus 60000 ms.
  selfUpdate.handoffDeadline = GetTickCount64() + HandoffWait();
  selfUpdate.statusText = Message(SelfUpdateText::kHandoffStarted);
  LayoutControls();
}

class SelfUpdateGate : public LauncherUpdateGate {
 public:
  bool IsLauncherUpdatePending() override { return launcher::IsLauncherUpdatePending(); }
  bool IsLauncherUpdateMandatory() override { return selfUpdate.mandatory; }
  bool IsSelfUpdateBusy() override { return selfUpdate.downloading || selfUpdate.handoffRunning; }
  bool DeferUntilLauncherChecked(DeferredAction action) override {
    return launcher::DeferUntilLauncherChecked(action);
  }
  void PromptLauncherUpdate(bool force) override { launcher::PromptLauncherUpdate(force); }
  bool SelfCheckFinished() override { return selfUpdate.checkFinished; }
  void StartLauncherSelfCheck() override { launcher::StartLauncherSelfCheck(); }
};

}  // namespace

// A self-updater that cannot be started still counts as a finished check, so anything waiting on
// checkFinished is not left waiting.
void StartLauncherSelfCheck() {
  if (!startup.interactive || Closing() || Window().IsModalOpen() || RunnerBusy() ||
      selfUpdate.downloading || selfUpdate.handoffRunning || selfUpdate.ready ||
      workerRun.running) {
    return;
  }
  if (!StartSelfUpdaterRun(L"check", L"self-check")) selfUpdate.checkFinished = true;
}

void PollSelfUpdate() {
  // During a hand-off only the hand-off is polled; no runner result is collected.
  if (selfUpdate.handoffRunning) {
    PollHandoff();
    return;
  }
  if (selfUpdate.downloading) PollDownloadProgress();
  RunnerResult finished;
  if (CollectFinishedRun(selfUpdateRunner, finished)) ApplyFinishedRun(finished);
}

bool IsLauncherUpdatePending() {
  return LauncherUpdatePendingFor(selfUpdate, startup.interactive, RunnerBusy());
}

// Keeps one action, replacing any earlier one, and starts the check if it has not finished yet.
bool DeferUntilLauncherChecked(DeferredAction action) {
  if (!IsLauncherUpdatePending()) return false;
  selfUpdate.deferredAction = action;
  if (!selfUpdate.checkFinished) StartLauncherSelfCheck();
  Window().SetStatusText(Message(SelfUpdateText::kGateStatus));
  InvalidateStatusAreas();
  return true;
}

void RunDeferredAction() {
  // The action waits while the gate is pending, and goes once nothing holds it back any more.
  if (selfUpdate.deferredAction == DeferredAction::kNone || IsLauncherUpdatePending() ||
      workerRun.running || Closing() || Window().IsSettingsPageShown() || Window().IsModalOpen()) {
    return;
  }
  // The action is cleared before the mandatory test, so a mandatory update drops it for good
  // rather than postponing it.
  DeferredAction action = selfUpdate.deferredAction;
  selfUpdate.deferredAction = DeferredAction::kNone;
  if (selfUpdate.mandatory) return;  // refused until the launcher is updated
  // Posted rather than run here, so the action runs later from the main window's message loop.
  PostMessageW(Window().MainWindowHandle(), WM_RUN_DEFERRED_ACTION, static_cast<WPARAM>(action), 0);
}

void PromptLauncherUpdate(bool force) {
  if (workerRun.running || Closing() || Window().IsSettingsPageShown() || Window().IsModalOpen() ||
      selfUpdate.downloading || selfUpdate.handoffRunning || RunnerBusy()) {
    return;
  }
  if (!selfUpdate.available && !selfUpdate.ready) {
    if (force) StartLauncherUpdate();  // checks again, or reports the mandatory update
    return;
  }
  // Each state remembers its own version: declining version X as available stops unforced prompts
  // for X, but once X is ready the ready prompt is still shown once.
  std::wstring& remembered =
      selfUpdate.ready ? selfUpdate.readyPromptedVersion : selfUpdate.declinedVersion;
  if (!force && remembered == selfUpdate.releaseVersion) return;
  remembered = selfUpdate.releaseVersion;
  const bool ready = selfUpdate.ready;
  selfUpdate.dialogOpen = true;
  int answer = 0;
  {
    ModalScope dialog;
    answer = Window().RunLauncherUpdateDialog(BuildLauncherUpdateDialog(ready));
  }
  selfUpdate.dialogOpen = false;
  // Closing is checked after the dialog returns, because a close can be requested while it is
  // open.
  if (answer == IDC_DIALOG_YES && !Closing()) {
    selfUpdate.deferredAction = DeferredAction::kNone;
    StartLauncherUpdate();
  } else if (selfUpdate.mandatory) {
    selfUpdate.deferredAction = DeferredAction::kNone;  // a declined mandatory update drops it
  }
}

LauncherUpdateDialogTexts BuildLauncherUpdateDialog(bool ready) {
  return LauncherUpdateDialogFor(ready, launcherSettings.uiLanguage, selfUpdate.releaseVersion);
}

void StartLauncherUpdate() {
  if (workerRun.running || selfUpdate.downloading || selfUpdate.handoffRunning ||
      Window().IsSettingsPageShown() || Window().IsModalOpen()) {
    return;
  }
  // Nothing to install: a mandatory update reports an error, otherwise a new check starts; a
  // release not yet ready is downloaded, and a ready one goes to the hand-off.
  if (!selfUpdate.available && !selfUpdate.ready) {
    if (selfUpdate.mandatory) {
      ShowOperationError(Message(SelfUpdateText::kMandatoryNothingToInstall));
    } else {
      StartLauncherSelfCheck();
    }
    return;
  }
  if (!selfUpdate.ready) {
    StartDownload();
  } else {
    StartHandoff();
  }
}

void InstallSelfUpdateGate() {
  // A function-local static, so the pointer given to SetLauncherUpdateGate stays valid for the
  // rest of the program.
  static SelfUpdateGate gate;
  SetLauncherUpdateGate(&gate);
}

}  // namespace lumvik::launcher
