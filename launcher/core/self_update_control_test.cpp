/*
 * Drives the self-update control against real child processes in a scratch launcher folder.
 * Scripted programs installed as LumvikGRSelfUpdate.exe and apply.exe print result lines, record
 * their command lines to files and block on marker files. Each test sets the shared
 * SelfUpdateState and startup globals, calls one control entry point, then pumps the window or
 * calls PollSelfUpdate until the runner's process is gone. It then checks the state, what the
 * recording window services saw (status text, error boxes, dialogs, close requests) and the
 * recorded arguments. ReadyMarker covers WriteReadyMarker's requirements on the same fixture.
 */
#include "launcher/core/self_update_control.h"

#include "common/build_settings.h"
#include "launcher/core/ready_marker.h"
#include "launcher/core/self_update_output.h"
#include "launcher/core/testing/core_fixture.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::FileBytes;
using testing::PutFile;

// Thirty-two characters used both as the hand-off file's second line and, in ReadyMarker, as
// startup.selfUpdateToken, which also ends the marker's file name.
constexpr wchar_t kToken[] = L"0123456789abcdef0123456789abcdef";

// A launcher folder and a cache folder with blanks in their names, the self-updater and
// apply.exe played by the stand-in child.
class SelfUpdateControl : public testing::CoreFixture {
 protected:
  // Blanks in the folder names make the recorded command lines show their quoting. English is
  // chosen so status texts compare against the English messages, and selfUpdate is reset so no
  // earlier test's state leaks in.
  void SetUp() override {
    CoreFixture::SetUp();
    launcherPaths.launcherDir = scratch / L"Lumvik Launcher";
    launcherPaths.configPath = scratch / L"config dir\\lumvik-launcher.ini";
    testing::MakeFolders(launcherPaths.launcherDir);
    cacheDir = scratch / L"self update cache";
    testing::MakeFolders(cacheDir);
    launcherSettings.uiLanguage = L"en";
    selfUpdate = SelfUpdateState{};
  }
  void TearDown() override {
    // The globals outlive each test, so everything a test may leave behind is undone here: the
    // gate installed by InstalledGateHoldsGameActionsBack, a still-running child, and the state
    // structs.
    SetLauncherUpdateGate(nullptr);
    selfUpdateRunner.Stop();
    // A kept apply.exe blocks until `release` exists. Writing that file lets it end, and the wait
    // of at most 10 s lets it finish before the fixture's teardown.
    if (applier) {
      PutFile(release, "");
      WaitForSingleObject(applier.get(), 10000);
    }
    selfUpdate = SelfUpdateState{};
    startup = StartupState{};
    CoreFixture::TearDown();
  }

  // A path in a "print" step, whose backslashes the stand-in unescapes.
  std::string Printable(const std::wstring& path) {
    std::string out;
    // Each backslash is doubled because the print step unescapes `\\` as well as `\t`: C:\a
    // becomes C:\\a in the step and prints back as C:\a.
    for (char c : Path8(path)) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  }
  void SelfUpdater(const std::vector<std::string>& steps) {
    testing::InstallStandIn(launcherPaths.launcherDir, L"LumvikGRSelfUpdate.exe", steps);
  }
  bool RunCollected() {
    // Calls PollSelfUpdate on every pump, as the 500 ms timer would, and stops once the control
    // has collected the run and cleared the runner's process.
    return window.PumpUntil([] {
      PollSelfUpdate();
      return !selfUpdateRunner.process;
    });
  }
  // The recorded command line: the raw line, then each argument.
  std::vector<std::string> Recorded(const std::wstring& path) {
    // The recording program writes the file itself, so the test waits for it to appear; FileBytes
    // reports an absent file as "<missing>".
    EXPECT_TRUE(testing::WaitFor([&] { return FileBytes(path) != "<missing>"; }));
    std::vector<std::string> lines;
    std::string text = FileBytes(path);
    std::size_t start = 0;
    // Only lines ending in LF are kept, so a last line without one is dropped.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  std::wstring Message(SelfUpdateText which) { return SelfUpdateMessage(which, L"en"); }

  // A staged release and apply.exe, which records its command line and waits for `release`.
  void ReadyForHandoff(bool withApplier = true) {
    // This is the state a finished download leaves. The restart question counts as already asked
    // for this version, so the gate is not held by an unanswered prompt.
    selfUpdate.checkFinished = selfUpdate.available = selfUpdate.ready = true;
    selfUpdate.releaseVersion = selfUpdate.readyPromptedVersion = L"0.3.0.11";
    selfUpdate.cacheDir = cacheDir;
    if (withApplier) {
      // apply.exe records its command line to apply-args.txt, then waits for `release`, so it
      // keeps running until the test or TearDown lets it go.
      testing::InstallStandIn(cacheDir, L"apply.exe",
                              {"record " + Path8(scratch / L"apply-args.txt"), "waitfor " + Path8(release)});
    }
  }
  void KeepApplier() {
    // The duplicate carries only SYNCHRONIZE, which is enough to wait on apply.exe. It stays valid
    // after the control drops selfUpdate.applyProcess, which
    // HandoffFileOfAnotherProcessIsIgnoredUntilTheApplierEnds checks is cleared.
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), selfUpdate.applyProcess.get(), GetCurrentProcess(),
                                &copy, SYNCHRONIZE, FALSE, 0));
    applier.reset(copy);
  }
  // The hand-off file lives in the cache folder that the check reported.
  std::wstring Handoff() { return cacheDir + L"\\handoff.ready"; }

  std::wstring cacheDir;
  std::wstring release = scratch / L"release-applier";
  UniqueHandle applier;
};

TEST_F(SelfUpdateControl, CheckRunFindsARelease) {
  std::wstring record = scratch / L"check-args.txt";
  SelfUpdater({"record " + Path8(record), "print CACHE\\t" + Printable(cacheDir),
               "print RESULT\\tAVAILABLE\\t0.3.0.11\\t0.3.0.1", "exit 0"});
  StartLauncherSelfCheck();
  ASSERT_TRUE(selfUpdateRunner.process);
  EXPECT_TRUE(IsLauncherUpdatePending());  // a check runs
  ASSERT_TRUE(RunCollected());
  EXPECT_TRUE(selfUpdate.checkFinished);
  EXPECT_EQ(selfUpdate.cacheDir, cacheDir);
  EXPECT_TRUE(selfUpdate.available);
  EXPECT_FALSE(selfUpdate.ready);
  EXPECT_FALSE(selfUpdate.mandatory);
  EXPECT_EQ(selfUpdate.releaseVersion, L"0.3.0.11");
  EXPECT_EQ(services.statusText, L"New launcher version available: 0.3.0.11");
  EXPECT_GE(services.layouts, 1);
  // Pending because an available release whose version is not in declinedVersion keeps the gate
  // closed until it has been offered.
  EXPECT_TRUE(IsLauncherUpdatePending());  // offered once before game actions go on
  std::vector<std::string> args = Recorded(record);
  // The raw command line, then five arguments: the program, --mode, check, --root and the folder.
  // args[5] shows the quoted root arriving without its quotes despite the blank.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "\"" + Path8(launcherPaths.launcherDir) + "\\LumvikGRSelfUpdate.exe\" --mode check --root \"" +
                         Path8(launcherPaths.launcherDir) + "\"");
  EXPECT_EQ(args[5], Path8(launcherPaths.launcherDir));
}

TEST_F(SelfUpdateControl, FailedCheckKeepsOnlyTheCacheFolder) {
  SelfUpdater({"print CACHE\\t" + Printable(cacheDir), "print RESULT\\tAVAILABLE\\t0.3.0.11\\t0.3.0.1",
               "print ERROR\\tcatalog signature invalid", "exit 1"});
  services.statusText = L"before";
  StartLauncherSelfCheck();
  ASSERT_TRUE(RunCollected());
  EXPECT_TRUE(selfUpdate.checkFinished);
  EXPECT_EQ(selfUpdate.cacheDir, cacheDir);
  EXPECT_FALSE(selfUpdate.available);
  EXPECT_TRUE(selfUpdate.releaseVersion.empty());
  EXPECT_EQ(services.statusText, L"before");  // a check shows nothing for a failure
  EXPECT_TRUE(services.errors.empty());
  // Nothing holds the gate: the check finished, nothing is available and no runner is busy.
  EXPECT_FALSE(IsLauncherUpdatePending());
}

TEST_F(SelfUpdateControl, CheckThatCannotStartCountsAsFinished) {
  startup.interactive = false;
  StartLauncherSelfCheck();  // smoke-test runs never check
  // A non-interactive run leaves checkFinished false, unlike a check that fails to start.
  EXPECT_FALSE(selfUpdate.checkFinished);
  startup.interactive = true;
  StartLauncherSelfCheck();  // no self-updater in the launcher folder
  EXPECT_FALSE(selfUpdateRunner.process);
  EXPECT_TRUE(selfUpdate.checkFinished);
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(SelfUpdateControl, DownloadShowsProgressThenReady) {
  std::wstring progressed = scratch / L"progressed";
  std::wstring go = scratch / L"go";
  std::wstring record = scratch / L"download-args.txt";
  SelfUpdater({"record " + Path8(record), "print CACHE\\t" + Printable(cacheDir),
               "print SELFPROGRESS\\t5242880\\t10485760\\t1048576", "touch " + Path8(progressed),
               "waitfor " + Path8(go), "print RESULT\\tREADY\\t0.3.0.11\\t0.3.0.1", "exit 0"});
  selfUpdate.checkFinished = selfUpdate.available = true;
  selfUpdate.releaseVersion = L"0.3.0.11";
  StartLauncherUpdate();
  ASSERT_TRUE(selfUpdate.downloading);
  EXPECT_EQ(selfUpdate.statusText, L"Downloading launcher update\u2026");
  EXPECT_TRUE(IsLauncherUpdatePending());
  // Waits for a complete SELFPROGRESS line under outputLock, because the output grows while the
  // child runs. The check on back() is reached only when the output is non-empty.
  ASSERT_TRUE(testing::WaitFor([&] {
    std::lock_guard<std::mutex> lock(selfUpdateRunner.outputLock);
    return selfUpdateRunner.output.find("SELFPROGRESS") != std::string::npos &&
           selfUpdateRunner.output.back() == '\n';
  }));
  PollSelfUpdate();
  EXPECT_EQ(WideToUtf8(selfUpdate.statusText), WideToUtf8(L"Launcher \u00B7 50% \u00B7 1.0 MiB/s \u00B7 5.0 / 10.0 MiB"));
  EXPECT_DOUBLE_EQ(selfUpdate.downloadFraction, 0.5);
  // Each poll that reads progress repaints the download strip; this is the first such poll.
  EXPECT_EQ(services.stripInvalidations, 1);
  EXPECT_TRUE(selfUpdate.downloading);
  PutFile(go, "");
  ASSERT_TRUE(RunCollected());
  EXPECT_FALSE(selfUpdate.downloading);
  EXPECT_TRUE(selfUpdate.ready);
  EXPECT_TRUE(selfUpdate.available);
  EXPECT_EQ(services.statusText, L"Launcher update ready. Click Restart launcher.");
  // Element 3 is the second argument after the program, the mode word.
  EXPECT_EQ(Recorded(record)[3], "download");
}

TEST_F(SelfUpdateControl, DownloadWithoutResultSaysSo) {
  // An ERROR and exit code 1 during a download give no RESULT. The release stays available but not
  // ready, and the status line says the download gave no result.
  SelfUpdater({"print CACHE\\t" + Printable(cacheDir), "print ERROR\\tdigest mismatch", "exit 1"});
  selfUpdate.checkFinished = selfUpdate.available = true;
  selfUpdate.releaseVersion = L"0.3.0.11";
  StartLauncherUpdate();
  ASSERT_TRUE(RunCollected());
  EXPECT_FALSE(selfUpdate.downloading);
  EXPECT_TRUE(selfUpdate.available);
  EXPECT_FALSE(selfUpdate.ready);
  EXPECT_EQ(services.statusText, Message(SelfUpdateText::kDownloadWithoutResult));
}

TEST_F(SelfUpdateControl, StartLauncherUpdateWithNothingToInstall) {
  selfUpdate.checkFinished = true;
  selfUpdate.mandatory = true;
  // A mandatory update with no release to fetch cannot go on, so it shows an error box and starts
  // no process.
  StartLauncherUpdate();
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0], Message(SelfUpdateText::kMandatoryNothingToInstall));
  EXPECT_FALSE(selfUpdateRunner.process);
  // Not mandatory: it checks again.
  selfUpdate.mandatory = false;
  // The sleeping child keeps the runner busy, so the started check is still visible when the next
  // line is checked.
  SelfUpdater({"sleep 5000"});
  StartLauncherUpdate();
  EXPECT_TRUE(selfUpdateRunner.process);
  EXPECT_EQ(services.errors.size(), 1u);
}

// The held-back action follows the gate: it waits while the gate is pending and is posted once
// nothing is pending any more; a mandatory update drops it.
TEST_F(SelfUpdateControl, DeferredActionWaitsForTheGate) {
  launcherSettings.uiLanguage = L"es";
  // Takes one WM_RUN_DEFERRED_ACTION off the window's queue, if one was posted, and hands back its
  // wParam.
  auto posted = [&](WPARAM& action) {
    MSG msg;
    if (!PeekMessageW(&msg, window.hwnd, WM_RUN_DEFERRED_ACTION, WM_RUN_DEFERRED_ACTION, PM_REMOVE)) return false;
    action = msg.wParam;
    return true;
  };
  WPARAM action = 0;
  // Held back because no check has finished. The check this call starts cannot start without a
  // self-updater, so it is marked finished at once.
  ASSERT_TRUE(DeferUntilLauncherChecked(DeferredAction::kUpdate));  // no check has finished
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kUpdate);
  EXPECT_TRUE(selfUpdate.checkFinished);  // the check it started could not start
  EXPECT_EQ(WideToUtf8(services.statusText),
            "Comprobando primero la actualizaci\xc3\xb3n del launcher\xe2\x80\xa6");
  selfUpdate.releaseVersion = L"0.3.0.9";
  selfUpdate.available = true;
  RunDeferredAction();  // an available release not offered yet
  EXPECT_FALSE(posted(action));
  selfUpdate.declinedVersion = L"0.3.0.9";
  // With the release declined the gate is open, but an open modal still keeps the action from
  // being posted.
  services.modalOpen = true;
  RunDeferredAction();
  EXPECT_FALSE(posted(action));
  services.modalOpen = false;
  RunDeferredAction();
  ASSERT_TRUE(posted(action));
  // wParam carries the held-back action, whose value is expected to be 2 for kUpdate. Posting
  // clears deferredAction, so it runs once.
  EXPECT_EQ(action, 2u);
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kNone);
  EXPECT_FALSE(DeferUntilLauncherChecked(DeferredAction::kPlay));  // nothing pending: go on
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kNone);

  selfUpdate.deferredAction = DeferredAction::kPlay;
  selfUpdate.mandatory = true;
  // A mandatory update clears the held action without posting it.
  RunDeferredAction();
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kNone);
  EXPECT_FALSE(posted(action));
}

TEST_F(SelfUpdateControl, AutomaticPromptOncePerVersionForcedAgain) {
  selfUpdate.checkFinished = selfUpdate.available = true;
  selfUpdate.releaseVersion = L"0.3.0.11";
  selfUpdate.deferredAction = DeferredAction::kVerify;
  // The recording services answer with the default, not Yes, so the offer counts as declined and
  // its version goes into declinedVersion.
  PromptLauncherUpdate(false);
  ASSERT_EQ(services.launcherDialogs.size(), 1u);
  EXPECT_EQ(services.launcherDialogs[0].title, L"New launcher version available");
  EXPECT_EQ(services.launcherDialogs[0].version, L"0.3.0.11");
  // The dialog ran inside a modal section that was closed again, and dialogOpen is cleared
  // afterwards.
  EXPECT_TRUE(services.modalWhileDialog);
  EXPECT_EQ(services.modalDepth, 0);
  EXPECT_FALSE(selfUpdate.dialogOpen);
  EXPECT_EQ(selfUpdate.declinedVersion, L"0.3.0.11");
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kVerify);  // runs once the gate opens
  PromptLauncherUpdate(false);
  EXPECT_EQ(services.launcherDialogs.size(), 1u);
  PromptLauncherUpdate(true);
  EXPECT_EQ(services.launcherDialogs.size(), 2u);
  selfUpdate.releaseVersion = L"0.3.0.12";
  // A new release version is offered again without force.
  PromptLauncherUpdate(false);
  EXPECT_EQ(services.launcherDialogs.size(), 3u);
  // The restart question is remembered apart from the download question.
  selfUpdate.ready = true;
  // A ready release asks the restart question. It is tracked in readyPromptedVersion, so the
  // earlier decline of the same version does not suppress it.
  PromptLauncherUpdate(false);
  ASSERT_EQ(services.launcherDialogs.size(), 4u);
  EXPECT_EQ(services.launcherDialogs[3].yesText, L"Restart now");
  EXPECT_EQ(selfUpdate.readyPromptedVersion, L"0.3.0.12");
  PromptLauncherUpdate(false);
  EXPECT_EQ(services.launcherDialogs.size(), 4u);
  services.modalOpen = true;
  // While another modal is open, not even a forced prompt is shown.
  PromptLauncherUpdate(true);
  EXPECT_EQ(services.launcherDialogs.size(), 4u);
}

TEST_F(SelfUpdateControl, PromptAnswers) {
  selfUpdate.checkFinished = selfUpdate.available = selfUpdate.mandatory = true;
  selfUpdate.releaseVersion = L"0.3.0.11";
  selfUpdate.deferredAction = DeferredAction::kPlay;
  PromptLauncherUpdate(false);  // declined mandatory update: the waiting action is dropped
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kNone);
  // Yes starts the download (which here cannot start).
  selfUpdate.deferredAction = DeferredAction::kPlay;
  services.launcherDialogAnswer = IDC_DIALOG_YES;
  // Yes tries to start the download. With no self-updater in the launcher folder, that fails with
  // kDownloadStartFailed and the held action is dropped as well.
  PromptLauncherUpdate(true);
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kNone);
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0], Message(SelfUpdateText::kDownloadStartFailed));
  EXPECT_FALSE(selfUpdate.downloading);
}

TEST_F(SelfUpdateControl, HandoffFileNamingUsClosesTheWindow) {
  // A hand-off file left from before names this process. It must be removed before apply.exe
  // starts, or the first poll would close the window at once.
  PutFile(Handoff(), std::to_string(GetCurrentProcessId()) + "\nstale");
  PutFile(cacheDir + L"\\apply-error.txt", "old error");
  ReadyForHandoff();
  StartLauncherUpdate();
  ASSERT_TRUE(selfUpdate.handoffRunning) << (services.errors.empty() ? "" : WideToUtf8(services.errors[0]));
  KeepApplier();
  EXPECT_EQ(FileBytes(Handoff()), "<missing>");
  EXPECT_EQ(FileBytes(cacheDir + L"\\apply-error.txt"), "<missing>");
  EXPECT_EQ(selfUpdate.statusText, Message(SelfUpdateText::kHandoffStarted));
  EXPECT_TRUE(IsLauncherUpdatePending());
  std::vector<std::string> args = Recorded(scratch / L"apply-args.txt");
  const std::vector<std::string> expected = {
      "--mode", "apply", "--root", Path8(launcherPaths.launcherDir),
      "--parent", std::to_string(GetCurrentProcessId()), "--config", Path8(launcherPaths.configPath),
      "--lang", "en"};
  // The raw line and the program path come before the expected arguments. args[1] shows apply.exe
  // runs from the cache folder, and --parent passes this process's id.
  ASSERT_EQ(args.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()), expected);
  EXPECT_EQ(args[1], Path8(cacheDir + L"\\apply.exe"));
  PollSelfUpdate();  // no hand-off file yet
  EXPECT_TRUE(selfUpdate.handoffRunning);
  // The first line names this process, so the next poll requests the window to close and ends the
  // hand-off.
  PutFile(Handoff(), std::to_string(GetCurrentProcessId()) + "\n" + WideToUtf8(kToken));
  PollSelfUpdate();
  EXPECT_EQ(services.closeRequests, 1);
  EXPECT_FALSE(selfUpdate.handoffRunning);
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(SelfUpdateControl, HandoffFileOfAnotherProcessIsIgnoredUntilTheApplierEnds) {
  ReadyForHandoff();
  StartLauncherUpdate();
  ASSERT_TRUE(selfUpdate.handoffRunning);
  KeepApplier();
  // A first line naming another process id is ignored, so the hand-off keeps waiting.
  PutFile(Handoff(), std::to_string(GetCurrentProcessId() + 4) + "\n" + WideToUtf8(kToken));
  PollSelfUpdate();
  EXPECT_TRUE(selfUpdate.handoffRunning);
  PutFile(release, "");
  ASSERT_EQ(WaitForSingleObject(applier.get(), 10000), WAIT_OBJECT_0);
  int layouts = services.layouts;
  // apply.exe has ended without a hand-off file naming this process. The poll gives up: ready is
  // cleared, the process handle is dropped, the layout is redone once and the window stays open.
  PollSelfUpdate();
  EXPECT_FALSE(selfUpdate.handoffRunning);
  EXPECT_FALSE(selfUpdate.ready);
  EXPECT_FALSE(selfUpdate.applyProcess);
  EXPECT_EQ(services.statusText, Message(SelfUpdateText::kHandoffGivenUp));
  EXPECT_EQ(services.layouts, layouts + 1);
  EXPECT_EQ(services.closeRequests, 0);
}

TEST_F(SelfUpdateControl, HandoffGivesUpAtTheScaledDeadline) {
  SetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", L"0.002");  // 120 s become 240 ms
  ReadyForHandoff();
  StartLauncherUpdate();
  // The scale is read when the hand-off starts, so the variable can be cleared right away.
  SetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", nullptr);
  ASSERT_TRUE(selfUpdate.handoffRunning);
  KeepApplier();
  // Only builds with test hooks honour the scale. Other builds get their deadline set directly to
  // 240 ms from now.
  if (build::kTestHooks) EXPECT_LE(selfUpdate.handoffDeadline, GetTickCount64() + 240);
  else selfUpdate.handoffDeadline = GetTickCount64() + 240;
  // A hand-off file naming process 1 is not accepted, so only the deadline can end the wait.
  PutFile(Handoff(), "1\n" + WideToUtf8(kToken));
  PollSelfUpdate();
  EXPECT_TRUE(selfUpdate.handoffRunning);
  ASSERT_TRUE(window.PumpUntil([] {
    PollSelfUpdate();
    return !selfUpdate.handoffRunning;
  }, 10000));
  EXPECT_FALSE(selfUpdate.ready);
  // Giving up stops the launcher waiting but leaves apply.exe running.
  EXPECT_EQ(WaitForSingleObject(applier.get(), 0), WAIT_TIMEOUT);  // apply.exe still waits
  EXPECT_EQ(services.statusText, Message(SelfUpdateText::kHandoffGivenUp));
  EXPECT_EQ(services.closeRequests, 0);
}

TEST_F(SelfUpdateControl, MissingApplierShowsTheErrorAndStaysReady) {
  // No apply.exe in the cache: starting it fails with kRestartStartFailed. The release stays ready
  // so the restart can be tried again.
  ReadyForHandoff(false);
  StartLauncherUpdate();
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0], Message(SelfUpdateText::kRestartStartFailed));
  EXPECT_TRUE(selfUpdate.ready);
  EXPECT_FALSE(selfUpdate.handoffRunning);
  EXPECT_FALSE(selfUpdate.applyProcess);
}

// Installed as the gate, the control holds back what the worker runs and the game check start.
TEST_F(SelfUpdateControl, InstalledGateHoldsGameActionsBack) {
  InstallSelfUpdateGate();
  // The installed gate defers the game check. The self check it triggers cannot start here, so it
  // counts as finished.
  StartGameCheck();  // no launcher check has finished: the game check waits, a self check starts
  EXPECT_FALSE(gameCheckRunner.process);
  EXPECT_TRUE(selfUpdate.checkFinished);  // it could not start here
  // Marking the check unfinished again makes the gate hold back the worker run, which is kept as
  // kUpdate.
  selfUpdate.checkFinished = false;
  StartWorkerRun(false, false);
  EXPECT_FALSE(workerRun.running);
  EXPECT_EQ(selfUpdate.deferredAction, DeferredAction::kUpdate);
  // A mandatory update with nothing to install refuses the run with the error box.
  selfUpdate = SelfUpdateState{};
  selfUpdate.checkFinished = selfUpdate.mandatory = true;
  StartWorkerRun(true, false);
  EXPECT_FALSE(workerRun.running);
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0], Message(SelfUpdateText::kMandatoryNothingToInstall));
}

class ReadyMarker : public SelfUpdateControl {
 protected:
  void SetUp() override {
    SelfUpdateControl::SetUp();
    // "MZ" files stand in the launcher folder under the helper programs' names. Together with the
    // transaction folder, the token and loaded settings, they meet every requirement the marker
    // checks.
    for (const wchar_t* name : {L"LumvikGRUpdateWorker.exe", L"LumvikPckTool.exe", L"LumvikGRSelfUpdate.exe",
                                L"LumvikGRLauncherRecovery.exe"}) {
      PutFile(launcherPaths.launcherDir + L"\\" + name, "MZ");
    }
    testing::MakeFolders(launcherPaths.launcherDir + L"\\.lumvik-launcher-update");
    startup.selfUpdateToken = kToken;
    startup.settingsLoaded = true;
  }
  std::wstring Marker() {
    // The marker's name ends with the token, so each launch writes its own file.
    return launcherPaths.launcherDir + L"\\.lumvik-launcher-update\\ready-" + kToken;
  }
};

TEST_F(ReadyMarker, WrittenOnceWithVersionPidAndToken) {
  WriteReadyMarker();
  // The marker holds the built-in version, this process id and the token, separated by '|'.
  EXPECT_EQ(FileBytes(Marker()), WideToUtf8(build::kLauncherVersion) + "|" +
                                     std::to_string(GetCurrentProcessId()) + "|" + WideToUtf8(kToken));
  PutFile(Marker(), "kept");
  WriteReadyMarker();  // CREATE_NEW fails on the existing marker
  EXPECT_EQ(FileBytes(Marker()), "kept");
}

TEST_F(ReadyMarker, NothingWrittenWhenARequirementFails) {
  struct Case {
    const char* name;
    void (*spoil)(testing::RecordingWindowServices&);
  };
  const Case cases[] = {
      {"no token", [](testing::RecordingWindowServices&) { startup.selfUpdateToken.clear(); }},
      {"settings failed to load", [](testing::RecordingWindowServices&) { startup.settingsLoaded = false; }},
      {"an image failed", [](testing::RecordingWindowServices& w) { w.imagesReady = false; }},
      {"no main action button", [](testing::RecordingWindowServices& w) { w.controls.clear(); }},
      {"recovery program missing",
       [](testing::RecordingWindowServices&) { DeleteFileW((launcherPaths.launcherDir + L"\\LumvikGRLauncherRecovery.exe").c_str()); }},
      {"package tool missing",
       [](testing::RecordingWindowServices&) { DeleteFileW((launcherPaths.launcherDir + L"\\LumvikPckTool.exe").c_str()); }},
      {"transaction folder missing (not made here)",
       [](testing::RecordingWindowServices&) { RemoveDirectoryW((launcherPaths.launcherDir + L"\\.lumvik-launcher-update").c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown and SetUp run in between to restore every requirement and delete the previous
    // marker.
    TearDown();
    SetUp();
    c.spoil(services);
    WriteReadyMarker();
    EXPECT_EQ(FileBytes(Marker()), "<missing>");
  }
  // The last case removed the transaction folder, and it is still gone, so WriteReadyMarker does
  // not create it.
  EXPECT_EQ(GetFileAttributesW((launcherPaths.launcherDir + L"\\.lumvik-launcher-update").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace lumvik::launcher
