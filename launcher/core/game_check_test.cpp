/*
 * Tests the game check against a scripted worker program. Worker is given each run's steps (print
 * a line, exit with a code, sleep, record its arguments). RunCheck starts a check and pumps the
 * window until the runner is gone and a result stands. The tests cover the outcome table, the
 * command line, keeping an earlier update after a failed check, play waiting, key changes mid-run,
 * refused starts and the install flags.
 */
#include "launcher/core/game_check.h"

#include "launcher/core/testing/core_fixture.h"

namespace lumvik::launcher {
namespace {

class GameCheck : public testing::CoreFixture {
 protected:
  // One check from start to its collected result.
  void RunCheck() {
    // The result is cleared so the wait below cannot end on a previous run's result.
    gameCheck.result.clear();
    StartGameCheck();
    ASSERT_TRUE(window.PumpUntil([] { return !gameCheckRunner.process && !gameCheck.result.empty(); }));
  }
};

TEST_F(GameCheck, EveryOutcomeOfTheTableFromTheChild) {
  StartPolling();
  struct Row {
    std::vector<std::string> steps;
    const wchar_t* result;
    bool updateAvailable;
  };
  // Each CHECK line carries the available version and then the local one. An empty local version
  // gives versionAvailable, an older local one updateFound, an equal one upToDate, and a newer one
  // newerLocal. Exit code 1 makes a check fail even after a good CHECK line.
  const Row rows[] = {
      {{"print CHECK\\t1.0.0.1\\t"}, L"versionAvailable", true},
      {{"print CHECK\\t1.0.0.2\\t1.0.0.1"}, L"updateFound", true},
      {{"print CHECK\\t1.0.0.1\\t1.0.0.1"}, L"upToDate", false},
      {{"print CHECK\\t1.0.0.1\\t1.0.0.2"}, L"newerLocal", false},
      {{"print CHECK\\t1.0.0.2\\t1.0.0.1", "exit 1"}, L"checkFailed", false},
      {{"print ERROR\\tfalhou", "exit 1"}, L"checkFailed", false},
  };
  for (const Row& row : rows) {
    // The flag is reset for each row because a failed check keeps an update flag left over from an
    // earlier row.
    gameCheck.updateAvailable = false;
    Worker(row.steps);
    RunCheck();
    EXPECT_EQ(gameCheck.result, row.result) << row.steps[0];
    EXPECT_EQ(gameCheck.updateAvailable, row.updateAvailable) << row.steps[0];
    EXPECT_EQ(gameCheck.sourceKey, UpdateSourceKey());
  }
  EXPECT_EQ(window.counts[WM_PROMPT_GAME_UPDATE], 0);  // no client in the folder: no prompt
}

TEST_F(GameCheck, CommandLineWithAnEmptyRoot) {
  StartPolling();
  // An empty root is still passed, as an empty quoted argument.
  launcherSettings.root.clear();
  std::wstring record = scratch / L"argv.txt";
  Worker({"record " + Path8(record), "print CHECK\\t1.0.0.0\\t"});
  RunCheck();
  EXPECT_EQ(gameCheck.result, L"versionAvailable");
  std::string line = testing::FileBytes(record);
  // The first recorded line is the worker's argument line. It ends after the catalog URL, so
  // nothing else from the fixture's source is added.
  EXPECT_EQ(line.substr(0, line.find('\n')),
            "\"" + Path8(scratch / L"LumvikGRUpdateWorker.exe") +
                "\" -mode check -root \"\" -architecture x64 -catalog "
                "\"https://localhost/latest.json\"");
}

TEST_F(GameCheck, FailedCheckKeepsAnUpdateFoundEarlierAndPromptsOnce) {
  StartPolling();
  // A client must be present for the poll to post the update prompt.
  services.anyClient = true;
  Worker({"print CHECK\\t2.0.0.0\\t1.0.0.0"});
  RunCheck();
  EXPECT_EQ(gameCheck.result, L"updateFound");
  EXPECT_TRUE(IsGameUpdateRequired());
  window.PumpUntil([&] { return window.counts[WM_PROMPT_GAME_UPDATE] == 1; }, 5000);
  EXPECT_EQ(window.counts[WM_PROMPT_GAME_UPDATE], 1);
  Worker({"exit 1"});
  RunCheck();
  EXPECT_EQ(gameCheck.result, L"checkFailed");
  EXPECT_TRUE(gameCheck.updateAvailable);
  EXPECT_EQ(gameCheck.availableVersion, L"2.0.0.0");
  // The prompt key still carries the version found before the failure.
  EXPECT_EQ(GameUpdatePromptKey(), UpdateSourceKey() + L"|2.0.0.0");
  window.PumpFor(50);
  // A failed check is not counted, so the prompt branch is never taken.
  EXPECT_EQ(window.counts[WM_PROMPT_GAME_UPDATE], 1);  // a failed check prompts nothing
}

TEST_F(GameCheck, PlayWaitingGetsItsMessageEvenWhenTheCheckFails) {
  StartPolling();
  Worker({"exit 1"});
  // The flag is set before the start, as when play is pressed during a check.
  gameCheck.playWaiting = true;
  RunCheck();
  ASSERT_TRUE(window.PumpUntil([&] { return window.counts[WM_CHECK_BEFORE_PLAY_DONE] == 1; }, 5000));
  EXPECT_FALSE(gameCheck.playWaiting);
  EXPECT_EQ(gameCheck.result, L"checkFailed");
}

// A change of architecture during a check: stopped, cleared and restarted in the same poll;
// the finished result of the old key never lands.
TEST_F(GameCheck, KeyChangeStopsAndRestartsInOnePoll) {
  // The long sleep keeps the first run alive until the key changes.
  Worker({"sleep 60000"});
  StartGameCheck();
  ASSERT_TRUE(gameCheckRunner.process);
  std::wstring oldKey = gameCheckRunner.tag;
  HANDLE oldChild = nullptr;
  // The duplicated handle lets the test wait on the old child after the runner has replaced its
  // own handle.
  DuplicateHandle(GetCurrentProcess(), gameCheckRunner.process.get(), GetCurrentProcess(),
                  &oldChild, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
  // Changing the architecture changes UpdateSourceKey, so the next poll finds the running check
  // stale.
  launcherSettings.architecture = L"x86";
  PollGameCheck();
  ASSERT_TRUE(gameCheckRunner.process);
  EXPECT_NE(gameCheckRunner.tag, oldKey);
  EXPECT_EQ(gameCheckRunner.tag, UpdateSourceKey());
  EXPECT_TRUE(gameCheck.result.empty());
  EXPECT_EQ(WaitForSingleObject(oldChild, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(oldChild, &code);
  CloseHandle(oldChild);
  // The stopped-run exit code shows the old child was ended by Stop and did not finish on its own.
  EXPECT_EQ(code, kStoppedExitCode);
  gameCheckRunner.Stop();

  Worker({"print CHECK\\t2.0.0.0\\t1.0.0.0"});
  gameCheck.sourceKey.clear();
  StartGameCheck();
  // The test waits until the run is done but not yet collected, then changes the key so the poll
  // collects a finished run carrying the x86 tag.
  ASSERT_TRUE(testing::WaitFor([] { return gameCheckRunner.done.load(); }));
  Worker({"sleep 60000"});
  launcherSettings.architecture = L"x64";
  PollGameCheck();
  EXPECT_TRUE(gameCheck.result.empty());  // the old key's updateFound was dropped
  EXPECT_FALSE(gameCheck.updateAvailable);
  EXPECT_EQ(gameCheckRunner.tag, UpdateSourceKey());
}

TEST_F(GameCheck, MissingWorkerOrSourceStartsNothing) {
  // With no worker program, Start fails, which records checkFailed and asks for a redraw without
  // reporting an error.
  StartGameCheck();  // no worker program in the launcher folder
  EXPECT_EQ(gameCheck.result, L"checkFailed");
  EXPECT_FALSE(gameCheckRunner.process);
  EXPECT_GT(services.invalidations, 0);
  EXPECT_TRUE(services.errors.empty());

  Worker({"print CHECK\\t1\\t"});
  // A manifest without a pin gives an unusable source, so nothing starts and the previous result
  // stays.
  WriteUpdateSection("ManifestUrl=https://localhost/m.json\r\n");  // no pin
  StartGameCheck();
  EXPECT_FALSE(gameCheckRunner.process);
  EXPECT_EQ(gameCheck.result, L"checkFailed");  // left as it was

  // A non-interactive startup refuses the check even when the source is usable.
  startup.interactive = false;
  WriteUpdateSection("CatalogUrl=https://localhost/latest.json\r\n");
  StartGameCheck();
  EXPECT_FALSE(gameCheckRunner.process);
}

TEST_F(GameCheck, InstallStateShowsTheArchitectureButtons) {
  // The default flags already match an empty folder, so this first call changes nothing.
  RefreshInstallState();
  EXPECT_FALSE(installState.clientPresent);
  EXPECT_TRUE(services.controlShown.empty());  // nothing changed, nothing touched
  services.anyClient = true;
  RefreshInstallState();
  EXPECT_TRUE(installState.clientPresent);
  EXPECT_FALSE(installState.clientInstalled);
  EXPECT_TRUE(services.controlShown[IDC_ARCH_X86]);
  EXPECT_TRUE(services.controlShown[IDC_ARCH_X64]);
  services.anyClient = false;
  RefreshInstallState();
  // Once no client is present, the buttons are hidden again.
  EXPECT_FALSE(services.controlShown[IDC_ARCH_X64]);
}

}  // namespace
}  // namespace lumvik::launcher
