// Runs one launcher action through the launcher core, as the main window would deliver its
// messages and timers, and prints what happened:
//   launcher_run_driver <launcher folder> <configuration> <game root> <action> [<signal folder>]
// action: install, update, verify (each followed by a game check), pause (an update paused at
// its first transfer; it waits for "<signal folder>\resume" after writing "paused" there),
// cancel, cancel-blocked (a folder stands where the cancel file must go).
// Output: "event <name> ..." lines while it runs, then one "result ..." line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/text.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/testing/message_window.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {
namespace {

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The throttled block of the tests' releases is being downloaded.
bool LastLineIsTransfer(const testing::MessageWindow& window) {
  if (window.lines.empty()) return false;
  const std::wstring& line = window.lines.back();
  return line.rfind(L"PROGRESS\ttransfer\t", 0) == 0 &&
         line.find(L"\tdata/realm.data\t") != std::wstring::npos;
}

int Drive(const std::wstring& action, const std::wstring& signal) {
  testing::RecordingWindowServices services;
  testing::MessageWindow window;
  services.hwnd = window.hwnd;
  WPARAM exitCode = 0;
  bool ended = false;
  window.handler = [&](UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_TIMER) PollGameCheck();
    if (msg == WM_WORKER_EXITED) {
      exitCode = wp;
      ended = true;
      FinishWorkerRun(static_cast<DWORD>(wp));
    }
  };
  RefreshInstallState();  // as the window's layout does; a client there means no settings page after
  bool verify = action == L"verify" || action == L"cancel" || action == L"cancel-blocked";
  StartWorkerRun(verify, action == L"install");
  if (!workerRun.running) {
    Say("result refused " + WideToUtf8(services.errors.empty() ? L"" : services.errors.back()));
    return 1;
  }
  if (action != L"install" && action != L"update" && action != L"verify") {
    if (!window.PumpUntil([&] { return LastLineIsTransfer(window) || ended; }, 120000) || ended) {
      Say("result no-transfer");
      return 1;
    }
    if (action == L"pause") {
      TogglePause();
      Say("event pause-requested flag=" + std::to_string(Exists(workerRun.pauseFlagPath)));
      window.PumpUntil([] { return workerRun.paused; }, 60000);
      Say("event paused text=" + WideToUtf8(workerRun.phaseText));
      HANDLE marker = CreateFileW((signal + L"\\paused").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
      CloseHandle(marker);
      window.PumpUntil([&] { return Exists(signal + L"\\resume"); }, 60000);
      TogglePause();
      Say("event resumed flag=" + std::to_string(Exists(workerRun.pauseFlagPath)));
    } else {
      if (action == L"cancel-blocked") CreateDirectoryW(workerRun.cancelFlagPath.c_str(), nullptr);
      CancelWorkerRun();
      Say("event cancel-requested");
    }
  }
  window.PumpUntil([&] { return ended; }, 300000);
  std::wstring pauseFlag = workerRun.pauseFlagPath, cancelFlag = workerRun.cancelFlagPath;
  bool cancelLeft = Exists(cancelFlag);
  if (action == L"cancel-blocked") RemoveDirectoryW(cancelFlag.c_str());
  // The check that follows every run, as the window's timer starts it.
  gameCheck.result.clear();
  SetTimer(window.hwnd, 1, 20, nullptr);
  StartGameCheck();
  window.PumpUntil([] { return !gameCheck.result.empty() && !gameCheckRunner.process; }, 60000);
  Say("result exit=" + std::to_string(exitCode) + " done=" + std::to_string(workerRun.doneSeen) +
      " installed=" + WideToUtf8(ReadConfigValue(L"Update", L"InstalledVersion", L"")) +
      " check=" + WideToUtf8(gameCheck.result) + " pauseflag=" + std::to_string(Exists(pauseFlag)) +
      " cancelflag=" + std::to_string(cancelLeft) + " status=" + WideToUtf8(services.statusText));
  return 0;
}

}  // namespace
}  // namespace lumvik::launcher

int wmain(int argc, wchar_t** argv) {
  using namespace lumvik::launcher;
  if (argc < 5) return 2;
  launcherPaths.launcherDir = argv[1];
  launcherPaths.configPath = argv[2];
  launcherSettings.root = argv[3];
  launcherSettings.architecture = L"x64";
  startup.interactive = true;
  return Drive(argv[4], argc > 5 ? argv[5] : L"");
}
