// A launcher core set up around a scratch launcher folder: the configuration file in it, the
// stand-in child copied in as the worker, a recording window and a message-only window that
// receives the posted messages and a fast poll timer, as the main window would.
#pragma once

#include <gtest/gtest.h>

#include "common/text.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/testing/child_standin.h"
#include "launcher/core/testing/message_window.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher::testing {

inline constexpr UINT_PTR kTestPollTimer = 1;

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    services.hwnd = window.hwnd;
    launcherPaths.launcherDir = scratch.path();
    launcherPaths.configPath = scratch / L"lumvik-launcher.ini";
    launcherSettings = LauncherSettings{};
    launcherSettings.root = scratch / L"game";
    CreateDirectoryW(launcherSettings.root.c_str(), nullptr);  // made by the install destination
    launcherSettings.architecture = L"x64";
    gameCheck = GameCheckState{};
    installState = InstallState{};
    workerRun = WorkerRunState{};
    startup.interactive = true;
    WriteUpdateSection("CatalogUrl=https://localhost/latest.json\r\n");
    window.handler = [](UINT msg, WPARAM wp, LPARAM) {
      if (msg == WM_TIMER) PollGameCheck();
      if (msg == WM_WORKER_EXITED) FinishWorkerRun(static_cast<DWORD>(wp));
    };
  }
  void TearDown() override {
    KillTimer(window.hwnd, kTestPollTimer);
    gameCheckRunner.Stop();
    if (workerRun.job) TerminateJobObject(workerRun.job.get(), kStoppedExitCode);
    if (workerRun.readerThread) WaitForSingleObject(workerRun.readerThread.get(), 5000);
    workerRun = WorkerRunState{};
    gameCheck = GameCheckState{};
    launcherSettings = LauncherSettings{};
    launcherPaths = LauncherPaths{};
  }

  void WriteUpdateSection(const std::string& lines) {
    WriteBytes(launcherPaths.configPath, "[Launcher]\r\n[Update]\r\n" + lines);
  }
  std::wstring Worker(const std::vector<std::string>& steps) {
    return InstallStandIn(scratch.path(), L"LumvikGRUpdateWorker.exe", steps);
  }
  void StartPolling() { SetTimer(window.hwnd, kTestPollTimer, 20, nullptr); }
  std::string Path8(const std::wstring& path) { return WideToUtf8(path); }

  testing::ScratchFolder scratch{L"core"};
  RecordingWindowServices services;
  MessageWindow window;
};

}  // namespace lumvik::launcher::testing
