/*
 * Drives StartWorkerRun, TogglePause, CancelWorkerRun and PromptGameUpdate against a scripted
 * worker, whose steps (print, record, waitfor, waitwhile, spawn, sleep, exit) each test hands to
 * the fixture's Worker call. The tests then pump the main window's messages until the run reports
 * its end. Lines and the exit code reach the run only as posted window messages, so every result
 * is checked after pumping: workerRun, gameCheck, the stored configuration, and the fake services'
 * counters and texts. Pause and cancel travel through flag files in a control folder under
 * scratch, which the scripted worker waits on.
 */
#include "launcher/core/worker_run.h"

#include "launcher/core/client_process.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/testing/child_process.h"
#include "launcher/core/testing/core_fixture.h"
#include "launcher/core/worker_command_line.h"

namespace lumvik::launcher {
namespace {

class WorkerRun : public testing::CoreFixture {
 protected:
  // The control folder and both flag paths are derived from scratch; the first test checks that
  // the run passes exactly these paths to the worker.
  std::wstring ControlFolder() { return scratch / L".lumvik-launcher"; }
  std::wstring PauseFlag() { return ControlFolder() + L"\\pause.flag"; }
  std::wstring CancelFlag() { return ControlFolder() + L"\\cancel.flag"; }
  // WM_WORKER_LINE and WM_WORKER_EXITED are handled only while messages are pumped, so a run's end
  // can only be observed through this pump.
  bool RunEnded() { return window.PumpUntil([] { return !workerRun.running; }); }
};

// The worker records its command line, prints two PROGRESS lines and DONE with a version, then
// exits 0.
TEST_F(WorkerRun, InstallRunEndsWithTheVersionStoredAndTheSettingsPage) {
  std::wstring record = scratch / L"argv.txt";
  std::wstring worker = Worker({"record " + Path8(record),
                                "print PROGRESS\\tchecking\\t1\\t2\\tf\\t0\\t0\\t\\t100\\t10000",
                                "print PROGRESS\\tcomplete\\t0\\t0\\tCliente pronto\\t0\\t0\\t\\t10000\\t10000",
                                "print DONE\\t1.2.3.4", "exit 0"});
  // Update mode (not verify) with the install flag set.
  StartWorkerRun(false, true);
  ASSERT_TRUE(workerRun.running);
  EXPECT_EQ(services.layouts, 1);
  ASSERT_TRUE(RunEnded());
  EXPECT_TRUE(services.errors.empty());
  // The single exit code that reached the window through WM_WORKER_EXITED.
  EXPECT_EQ(window.exitCodes, std::vector<WPARAM>{0});
  // A successful installation ends by opening the settings page once, with the
  // "installedConfigure" status text.
  EXPECT_EQ(services.settingsPageOpened, 1);
  EXPECT_EQ(services.statusText, L"installedConfigure");
  EXPECT_EQ(gameCheck.result, L"upToDate");
  EXPECT_EQ(gameCheck.availableVersion, L"1.2.3.4");
  EXPECT_EQ(gameCheck.sourceKey, UpdateSourceKey());
  // The version from the DONE line is what gets stored as InstalledVersion.
  EXPECT_EQ(ReadConfigValue(L"Update", L"InstalledVersion", L""), L"1.2.3.4");
  EXPECT_FALSE(testing::Exists(PauseFlag()));
  EXPECT_FALSE(testing::Exists(CancelFlag()));
  // At the run's end both the process handle and the job handle are released.
  EXPECT_FALSE(workerRun.process);
  EXPECT_FALSE(workerRun.job);
  UpdateSource source{L"https://localhost/latest.json", L"", L""};
  std::string line = testing::FileBytes(record);
  // The first recorded line must match the command line built for the x64 worker, including the
  // update source and both flag paths.
  EXPECT_EQ(line.substr(0, line.find('\n')),
            Path8(BuildRunCommandLine(worker, false, launcherSettings.root, L"x64", source,
                                      CancelFlag(), PauseFlag())));
}

// DONE followed by a failing exit code: a failure, shown as one, with nothing stored.
TEST_F(WorkerRun, DoneThenFailureShowsAFailureText) {
  // The "completed" text is set so that the test can show it is not the one used.
  services.texts[L"completed"] = L"Concluído";
  services.texts[L"operationError"] = L"Não foi possível concluir a operação.";
  installState.clientPresent = true;
  Worker({"print DONE\\t1.2.3.4", "exit 1"});
  StartWorkerRun(true, false);
  ASSERT_TRUE(RunEnded());
  // The exit code wins over DONE: the status shows the operation error and no version is stored.
  EXPECT_EQ(services.statusText, L"Não foi possível concluir a operação.");
  EXPECT_EQ(ReadConfigValue(L"Update", L"InstalledVersion", L"none"), L"none");
  EXPECT_EQ(services.settingsPageOpened, 0);
  EXPECT_TRUE(gameCheck.result.empty());
  EXPECT_EQ(services.layouts, 2);
}

// The worker stops after the pause flag appears and continues once the flag is gone.
TEST_F(WorkerRun, PauseAndResumeThroughTheFlagFile) {
  installState.clientPresent = true;
  std::string pause = Path8(PauseFlag());
  Worker({"print PROGRESS\\tdownloading\\t1\\t10\\tf\\t0\\t0\\t\\t100\\t10000", "waitfor " + pause,
          "print PROGRESS\\tpaused\\t1\\t10\\tf\\t0\\t0\\t\\t100\\t10000", "waitwhile " + pause,
          "print PROGRESS\\tresumed\\t1\\t10\\tf\\t0\\t0\\t\\t100\\t10000", "print DONE\\t1",
          "exit 0"});
  StartWorkerRun(false, false);
  // Pausing becomes allowed only after the worker's first PROGRESS line has been handled.
  ASSERT_TRUE(window.PumpUntil([] { return workerRun.pauseAllowed; }));
  EXPECT_TRUE(services.controlEnabled[IDC_PAUSE]);
  // The first toggle writes the flag at once and shows "pausing" and "resume" before the worker
  // has acknowledged.
  TogglePause();
  EXPECT_TRUE(testing::Exists(PauseFlag()));
  EXPECT_EQ(workerRun.phaseText, L"pausing");
  EXPECT_EQ(services.controlTexts[IDC_PAUSE], L"resume");
  // The worker's "paused" phase line is what turns the paused state on.
  ASSERT_TRUE(window.PumpUntil([] { return workerRun.paused; }));
  EXPECT_EQ(workerRun.phaseText, L"paused");
  // The second toggle deletes the flag and shows "resuming" until the worker goes on.
  TogglePause();
  EXPECT_FALSE(testing::Exists(PauseFlag()));
  EXPECT_EQ(workerRun.phaseText, L"resuming");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(services.statusText, L"completed");
}

TEST_F(WorkerRun, CancelWritesTheFlagAndTheWorkerEnds) {
  std::string cancel = Path8(CancelFlag());
  Worker({"print PROGRESS\\tdownloading\\t1\\t10\\tf\\t0\\t0\\t\\t100\\t10000", "waitfor " + cancel,
          "print ERROR\\toperação cancelada", "exit 1"});
  StartWorkerRun(false, false);
  ASSERT_TRUE(window.PumpUntil([] { return workerRun.pauseAllowed; }));
  // A cancel shows "cancel…" and disables both the pause and the cancel buttons.
  CancelWorkerRun();
  EXPECT_EQ(workerRun.phaseText, L"cancel\u2026");
  EXPECT_FALSE(services.controlEnabled[IDC_PAUSE]);
  EXPECT_FALSE(services.controlEnabled[IDC_CANCEL_RUN]);
  // Once a cancel is pending, a toggle no longer writes the pause flag.
  TogglePause();  // no pause after a cancel
  EXPECT_FALSE(testing::Exists(PauseFlag()));
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(window.exitCodes, std::vector<WPARAM>{1});
  // The text of the worker's ERROR line becomes the status text.
  EXPECT_EQ(services.statusText, L"operação cancelada");
  EXPECT_FALSE(testing::Exists(CancelFlag()));
}

// A directory sits where the cancel flag should go, so the flag cannot be written. The worker has
// also spawned a grandchild and sleeps, so only ending the whole job stops it, giving
// kStoppedExitCode.
TEST_F(WorkerRun, CancelFlagThatCannotBeMadeEndsTheJob) {
  std::string pid = Path8(scratch / L"grandchild.pid");
  Worker({"spawn pid " + pid + " ; sleep 60000", "print PROGRESS\\tdownloading\\t1\\t10\\tf",
          "sleep 60000"});
  StartWorkerRun(false, false);
  ASSERT_TRUE(window.PumpUntil([] { return workerRun.pauseAllowed; }));
  ASSERT_TRUE(CreateDirectoryW(CancelFlag().c_str(), nullptr));
  CancelWorkerRun();
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(window.exitCodes, std::vector<WPARAM>{kStoppedExitCode});
  RemoveDirectoryW(CancelFlag().c_str());
}

// Each refusal leaves no run behind: no usable source, a missing worker executable, a running
// client, and finally an empty root.
TEST_F(WorkerRun, RefusalsLeaveNoRunBehind) {
  services.texts[L"updateUnavailable"] = L"sem fonte";
  WriteUpdateSection("SHA256=" + std::string(64, 'a') + "\r\n");
  Worker({"exit 0"});
  StartWorkerRun(false, false);
  EXPECT_FALSE(workerRun.running);
  EXPECT_EQ(services.errors, std::vector<std::wstring>{L"sem fonte"});

  WriteUpdateSection("CatalogUrl=https://localhost/latest.json\r\n");
  DeleteFileW((scratch / L"LumvikGRUpdateWorker.exe").c_str());
  StartWorkerRun(false, false);
  EXPECT_FALSE(workerRun.running);
  EXPECT_EQ(services.errors.back(), L"LumvikGRUpdateWorker.exe ausente.");

  {
    // A client of this installation runs: refused before any file is touched.
    services.texts[L"gameRunning"] = L"feche o jogo";
    Worker({"exit 0"});
    std::wstring client = launcherSettings.root + L"\\update\\ZOR_x64.exe";
    ASSERT_TRUE(testing::MakeFolders(launcherSettings.root + L"\\update"));
    std::wstring none;
    ASSERT_FALSE(IsClientRunning(launcherSettings.root, none));
    ASSERT_TRUE(CopyFileW(testing::ClientFixture(L"x64", L"sleeper.exe").c_str(), client.c_str(), FALSE));
    testing::ChildProcess running;
    ASSERT_TRUE(running.Start(client, L""));
    ASSERT_EQ(running.FirstLine(), "ready\n");
    StartWorkerRun(false, false);
    EXPECT_FALSE(workerRun.running);
    EXPECT_EQ(services.errors.back(), L"feche o jogo");
  }

  // An empty root is refused without an error text, so the error count stays at 3 and no control
  // folder is created.
  launcherSettings.root.clear();  // silent
  StartWorkerRun(false, false);
  EXPECT_EQ(services.errors.size(), 3u);
  EXPECT_FALSE(testing::Exists(ControlFolder()));
}

// Starting a visible run stops a background check and clears playWaiting; no new check may start
// beside the run.
TEST_F(WorkerRun, StartStopsARunningCheck) {
  Worker({"sleep 60000"});
  StartGameCheck();
  ASSERT_TRUE(gameCheckRunner.process);
  gameCheck.playWaiting = true;
  Worker({"print DONE\\t1", "exit 0"});
  StartWorkerRun(false, false);
  EXPECT_FALSE(gameCheckRunner.process);
  EXPECT_FALSE(gameCheck.playWaiting);
  StartGameCheck();  // none beside a visible run
  EXPECT_FALSE(gameCheckRunner.process);
  ASSERT_TRUE(RunEnded());
}

// A close requested during the run destroys the window at the run's end, kills the close timer
// once and skips the settings page, even for an installation.
TEST_F(WorkerRun, CloseDuringTheRunDestroysTheWindowAtItsEnd) {
  installState.clientPresent = false;
  Worker({"print DONE\\t1", "exit 0"});
  StartWorkerRun(false, true);
  workerRun.closeRequested = true;
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(services.windowDestroyed, 1);
  EXPECT_EQ(services.settingsPageOpened, 0);
  EXPECT_EQ(services.closeTimerKills, 1);
}

// The automatic prompt appears only once for the same version and source, while the before-play
// prompt appears every time. The dialog runs modally and the modal depth returns to 0 afterwards.
TEST_F(WorkerRun, GamePromptOnceAutomaticallyAndAlwaysBeforePlay) {
  services.anyClient = true;
  gameCheck.updateAvailable = true;
  gameCheck.availableVersion = L"2.0.0.0";
  gameCheck.sourceKey = UpdateSourceKey();
  PromptGameUpdate(false);
  PromptGameUpdate(false);
  EXPECT_EQ(services.dialogs, std::vector<bool>{false});
  EXPECT_TRUE(services.modalWhileDialog);
  EXPECT_EQ(services.modalDepth, 0);
  services.dialogAnswer = IDC_DIALOG_YES;
  services.settingsPage = true;
  Worker({"print DONE\\t2.0.0.0", "exit 0"});
  // Answering yes leaves the settings page, applies the language once and starts the update run.
  PromptGameUpdate(true);
  EXPECT_EQ(services.dialogs, (std::vector<bool>{false, true}));
  EXPECT_FALSE(services.settingsPage);
  EXPECT_EQ(services.languageApplied, 1);
  ASSERT_TRUE(workerRun.running);
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(gameCheck.result, L"upToDate");
}

}  // namespace
}  // namespace lumvik::launcher
