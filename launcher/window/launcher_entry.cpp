#include "launcher/window/launcher_entry.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstring>
#include <optional>
#include <string>

#include "common/build_settings.h"
#include "common/error.h"
#include "common/fault_line.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/launcher_startup.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/self_update_control.h"
#include "launcher/core/startup_state.h"
#include "launcher/window/gdiplus_session.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/paint_smoke_test.h"
#include "launcher/window/pause_smoke_test.h"
#include "launcher/window/refine_smoke_test.h"
#include "launcher/window/update_smoke_test.h"

namespace lumvik::launcher {
namespace {

// COM and GDI+ for the whole run; shut down in the reverse order of their start.
class PlatformSession {
 public:
  PlatformSession() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    gdiplus_.emplace();
  }
  ~PlatformSession() {
    gdiplus_.reset();
    CoUninitialize();
  }
  PlatformSession(const PlatformSession&) = delete;
  PlatformSession& operator=(const PlatformSession&) = delete;

 private:
  std::optional<GdiplusSession> gdiplus_;
};

int RunSmokeTests(const LauncherCommandLine& line) {
  int result = 0;
  if (line.paintSmokeTest) result = RunPaintSmokeTest();
  if (line.updateSmokeTest) result = RunUpdateSmokeTest();
  if (line.refineSmokeTest) result = RunRefineSmokeTest();
  if (line.pauseSmokeTest) result = RunPauseSmokeTest();
  return result;
}

int RunMessageLoop(HWND hwnd) {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (hwnd != nullptr && IsWindow(hwnd) && IsDialogMessageW(hwnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

}  // namespace

int RunLauncher(HINSTANCE instance, int showCommand) {
  mainWindow.instance = instance;
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  std::optional<PlatformSession> platform;
  platform.emplace();

  InitLauncherPaths();
  const LauncherCommandLine line = ParseLauncherCommandLine(ProcessArguments());
  if (line.configGiven) {
    std::wstring absolute = NormalizeFullPath(line.config);
    if (absolute.empty()) {
      MessageBoxW(nullptr, (L"Caminho de configuração inválido: " + line.config).c_str(), L"Lumvik Launcher",
                  MB_OK | MB_ICONWARNING);
      return 2;
    }
    launcherPaths.configPath = absolute;
  }

  if (line.printVersion) {
    // The version is the whole answer: one that cannot be written is said on standard error.
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), build::kLauncherVersionUtf8,
                   static_cast<DWORD>(std::strlen(build::kLauncherVersionUtf8)), &written, nullptr)) {
      WriteStandardErrorLine("LumvikGRLauncher: " + Error::System(GetLastError(), "write", "stdout").Text());
      return 1;
    }
    return 0;
  }

  const bool testMode = line.TestMode();
  startup.interactive = !testMode;
  startup.selfUpdateToken = CheckSelfUpdateToken(line.selfUpdateToken, launcherPaths.launcherDir);

  if (!testMode && startup.selfUpdateToken.empty() &&
      GetFileAttributesW(LauncherUpdateJournalPath(launcherPaths.launcherDir).c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The main window never opens in this run; its services show the rescue start's warning.
    SetWindowServices(&MainWindowServices());
    StartRescue(launcherPaths.launcherDir, launcherPaths.configPath);
    return 0;
  }

  HANDLE mutex = CreateMutexW(nullptr, FALSE, SingleInstanceMutexName(testMode, GetCurrentProcessId()).c_str());
  if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND first = FindWindowW(kMainWindowClass, nullptr)) {
      ShowWindow(first, SW_RESTORE);
      SetForegroundWindow(first);
    }
    CloseHandle(mutex);
    return 0;
  }

  std::wstring error;
  // A value reset to its default still counts as loaded: the file was read, the launcher runs on
  // it, and a new launcher must not fail its confirmation (and be rolled back) over it. Nothing
  // is written back here, so a launcher that is then rolled back leaves the file as it found it.
  bool read = false;
  LoadLauncherSettings(launcherPaths.configPath, launcherSettings, error, &read);
  startup.settingsLoaded = read;
  if (!error.empty()) MessageBoxW(nullptr, error.c_str(), L"Lumvik Launcher", MB_OK | MB_ICONWARNING);

  InstallSelfUpdateGate();
  RegisterMainWindowClass(instance);
  HWND hwnd = CreateMainWindow(instance);
  if (hwnd == nullptr) {
    // Without its window the launcher has nothing to show and would wait for ever.
    WriteStandardErrorLine("LumvikGRLauncher: " + Error::System(GetLastError(), "CreateWindow", "").Text());
    if (mutex != nullptr) CloseHandle(mutex);
    return 1;
  }
  ShowWindow(hwnd, testMode ? SW_HIDE : showCommand);
  UpdateWindow(hwnd);

  int result = 0;
  if (testMode) {
    result = RunSmokeTests(line);
    if (hwnd != nullptr) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }
  int quitCode = RunMessageLoop(hwnd);

  ReleaseMainWindowResources();
  if (mutex != nullptr) CloseHandle(mutex);
  platform.reset();
  return result != 0 ? result : quitCode;
}

}  // namespace lumvik::launcher
