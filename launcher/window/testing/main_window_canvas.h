// A main window to paint in tests: a hidden popup of the client size (so PaintMainWindow reads
// it), the main window's state set to that size and scale, the embedded images loaded on
// request, and everything the painting reads put back afterwards.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "launcher/core/game_check.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/resources/resource_ids.h"
#include "launcher/window/main_window_paint.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/offscreen_canvas.h"
#include "launcher/window/png_resource.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher::testing {

// Logical units to device pixels at scale s, as the window's controls are placed.
inline int Device(float v, float s) { return static_cast<int>(v * s + 0.5f); }

class MainWindowCanvas {
 public:
  MainWindowCanvas(int logicalWidth, int logicalHeight, float scale)
      : scale_(scale),
        width_(Device(static_cast<float>(logicalWidth), scale)),
        height_(Device(static_cast<float>(logicalHeight), scale)) {
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width_, height_, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    mainWindow.dpiScale = scale;
    mainWindow.clientWidth = logicalWidth;
    mainWindow.clientHeight = logicalHeight;
    ResetShownState();
  }
  ~MainWindowCanvas() {
    UnloadImages();
    ResetShownState();
    mainWindow.dpiScale = 1.0f;
    mainWindow.clientWidth = 1200;
    mainWindow.clientHeight = 810;
    if (window_) DestroyWindow(window_);
  }
  MainWindowCanvas(const MainWindowCanvas&) = delete;
  MainWindowCanvas& operator=(const MainWindowCanvas&) = delete;

  bool ok() const { return window_ != nullptr; }
  float scale() const { return scale_; }

  void LoadImages(bool banner, bool smallLogo, bool largeLogo) {
    const HMODULE self = GetModuleHandleW(nullptr);
    if (banner) mainWindow.bannerImage = LoadPngResource(self, IDR_BANNER, mainWindow.imageStreams);
    if (smallLogo)
      mainWindow.smallLogo = LoadPngResource(self, IDR_SMALL_LOGO, mainWindow.imageStreams);
    if (largeLogo)
      mainWindow.largeLogo = LoadPngResource(self, IDR_LARGE_LOGO, mainWindow.imageStreams);
  }
  void UnloadImages() {
    mainWindow.bannerImage.reset();
    mainWindow.smallLogo.reset();
    mainWindow.largeLogo.reset();
    mainWindow.imageStreams.ReleaseAll();
  }

  // A fresh canvas of the client size with the whole window painted into it.
  std::unique_ptr<OffscreenCanvas> Paint() const {
    auto canvas = std::make_unique<OffscreenCanvas>(width_, height_);
    PaintMainWindow(window_, canvas->hdc());
    return canvas;
  }

 private:
  // The page and every run, check and download state back to "idle home page with guides".
  static void ResetShownState() {
    mainWindow.settingsPage = mainWindow.newsTab = mainWindow.installDestinationMode = false;
    mainWindow.statusText.clear();
    mainWindow.cards.clear();
    mainWindow.audio = {};
    workerRun.running = false;
    workerRun.phaseFraction = workerRun.overallFraction = 0;
    workerRun.phaseText.clear();
    workerRun.detailText.clear();
    workerRun.itemText.clear();
    gameCheck = {};
    installState = {};
    selfUpdate.downloading = selfUpdate.handoffRunning = false;
    selfUpdate.downloadFraction = 0;
    selfUpdate.statusText.clear();
    launcherSettings.uiLanguage = L"pt";
  }

  float scale_;
  int width_, height_;
  HWND window_ = nullptr;
};

}  // namespace lumvik::launcher::testing
