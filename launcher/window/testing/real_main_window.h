// The launcher's real main window in a test: registered, created hidden in test mode (no check
// timers), with its controls, images and layout; destroyed again with what it leaves behind.
#pragma once

#include <windows.h>

#include "launcher/core/startup_state.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher::testing {

class RealMainWindow {
 public:
  RealMainWindow() {
    startup.interactive = false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    mainWindow.instance = instance;
    RegisterMainWindowClass(instance);  // fails harmlessly when already registered
    hwnd_ = CreateMainWindow(instance);
  }
  ~RealMainWindow() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }  // the destruction's quit message among them
    ReleaseMainWindowResources();
    mainWindow.hwnd = nullptr;
    mainWindow.controls.clear();
    mainWindow.layoutCache.clear();
  }
  RealMainWindow(const RealMainWindow&) = delete;
  RealMainWindow& operator=(const RealMainWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace lumvik::launcher::testing
