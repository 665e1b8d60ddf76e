// Set-up shared by the tests that create the launcher's real main window in their process.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher::testing {

// GDI+, the common controls the window creates and its class, once per test program.
inline void PrepareMainWindowClass() {
  GdiplusForTests();
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  mainWindow.instance = GetModuleHandleW(nullptr);
  RegisterMainWindowClass(mainWindow.instance);
}

// The launcher's folder, configuration and content file inside a scratch folder, with a
// configuration that names an update source (so the run buttons can be offered).
inline bool UseScratchLauncherFolder(const std::wstring& folder) {
  launcherPaths.launcherDir = folder;
  launcherPaths.configPath = folder + L"\\lumvik-launcher.ini";
  launcherPaths.contentIniPath = folder + L"\\content.ini";
  return PutFile(launcherPaths.configPath,
                 "[Launcher]\r\n[Update]\r\nCatalogUrl=https://localhost/latest.json\r\n");
}

// The window's and the core's run state as a fresh, non-interactive start leaves them (no
// check timers), on the home page with no dialog open.
inline void ResetMainWindowGlobals() {
  startup.interactive = false;
  workerRun = WorkerRunState{};
  selfUpdate = SelfUpdateState{};
  gameCheck = GameCheckState{};
  installState = InstallState{};
  mainWindow.settingsPage = mainWindow.newsTab = mainWindow.installDestinationMode = false;
  mainWindow.modalDepth = 0;
}

}  // namespace lumvik::launcher::testing
