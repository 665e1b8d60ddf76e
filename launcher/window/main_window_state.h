// The main window's state, control ids, timers and private messages. One global instance,
// touched only by the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/client_settings.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/news_cards.h"
#include "launcher/window/png_resource.h"
#include "launcher/window/window_fit.h"

namespace lumvik::launcher {

// Controls of the main window. IDC_CANCEL_RUN, IDC_ARCH_X86, IDC_ARCH_X64 and IDC_PAUSE come
// from the core's worker_run_state.h, IDC_MAIN_ACTION and IDC_LAUNCHER_UPDATE from its
// self_update_state.h: the core changes those.
inline constexpr int IDC_TAB_GAMES = 100;
inline constexpr int IDC_TAB_NEWS = 101;
inline constexpr int IDC_SETTINGS = 102;
inline constexpr int IDC_GAME_FOLDER = 107;
inline constexpr int IDC_VERIFY = 108;
inline constexpr int IDC_UPDATE = 109;
inline constexpr int IDC_OPEN_FOLDER = 111;
inline constexpr int IDC_FOLDER_EDIT = 112;
inline constexpr int IDC_BROWSE = 113;
inline constexpr int IDC_RESOLUTION = 114;
inline constexpr int IDC_DISPLAY_MODE = 115;
inline constexpr int IDC_VSYNC = 116;
inline constexpr int IDC_SAVE = 117;
inline constexpr int IDC_SETTINGS_CANCEL = 118;
inline constexpr int IDC_UI_LANG_PT = 119;
inline constexpr int IDC_UI_LANG_EN = 120;
inline constexpr int IDC_UI_LANG_ES = 121;
inline constexpr int IDC_GAME_LANG_PT = 124;
inline constexpr int IDC_GAME_LANG_EN = 125;
inline constexpr int IDC_GAME_LANG_ES = 126;
inline constexpr int IDC_MUSIC_VOLUME = 127;
inline constexpr int IDC_SOUND_VOLUME = 128;
inline constexpr int IDC_AMBIENT_VOLUME = 129;
inline constexpr int IDC_MUSIC_TOGGLE = 130;
inline constexpr int IDC_SOUND_TOGGLE = 131;
inline constexpr int IDC_ACCOUNTS = 133;

// Timers of the main window.
inline constexpr UINT_PTR TIMER_POLL = 1;
inline constexpr UINT_PTR TIMER_CLOSE_KILL = 2;
inline constexpr UINT_PTR TIMER_GAME_CHECK = 3;
inline constexpr UINT_PTR TIMER_SELF_CHECK = 4;
inline constexpr UINT_PTR TIMER_HANDOFF_CONFIRM = 6;

inline constexpr UINT kPollPeriodMs = 500;
inline constexpr UINT kCloseKillDelayMs = 10000;
inline constexpr UINT kFirstGameCheckMs = 1000;
inline constexpr UINT kGameCheckPeriodMs = 300000;
inline constexpr UINT kFirstSelfCheckMs = 1;
inline constexpr UINT kSelfCheckPeriodMs = 3600000;
inline constexpr UINT kHandoffConfirmMs = 2000;

// The private messages (WM_WORKER_LINE 0x800A to WM_RUN_DEFERRED_ACTION 0x800F) are the core's:
// worker_run_state.h and self_update_state.h.

struct MainWindowState {
  HWND hwnd = nullptr;
  HINSTANCE instance = nullptr;
  // The layout's one scale (rectangles, fonts, images, hit tests, dialogs): the window's DPI / 96,
  // or less where the layout at that scale would not fit the monitor's work area (window_fit.h).
  float dpiScale = 1.0f;
  // The minimum tracking size in pixels at that scale (WM_GETMINMAXINFO).
  PixelSize minimumWindowSize{kMinTrackWidth, kMinTrackHeight};
  std::int32_t clientWidth = 1200;  // logical units
  std::int32_t clientHeight = 810;
  bool settingsPage = false;
  bool newsTab = false;
  bool installDestinationMode = false;
  // Modal UI of the launcher that is open: the dialogs, the folder picker and every message box,
  // each nested one counted (ModalUiScope). Automatic prompts and the gates wait while any is.
  int modalDepth = 0;
  bool modalOpen() const { return modalDepth > 0; }
  std::wstring statusText;
  std::wstring settingsFolder;
  std::wstring pendingGameLanguage = L"pt";
  VideoSettings video;
  AudioSettings audio;
  std::uint32_t textColor = 0xFFEBEEF3;
  std::uint32_t secondaryTextColor = 0xFF9AA4B4;
  std::uint32_t accentColor = 0xFF0097F2;
  HFONT uiFont = nullptr;
  HBRUSH controlBrush = nullptr;
  // Images first, then their streams: GDI+ may read a stream again at any draw.
  std::unique_ptr<Gdiplus::Image> bannerImage;
  std::unique_ptr<Gdiplus::Image> smallLogo;
  std::unique_ptr<Gdiplus::Image> largeLogo;
  ImageStreams imageStreams;
  std::vector<HWND> controls;       // creation order
  std::map<int, RECT> layoutCache;  // last device rectangle per control id
  std::vector<NewsItem> cards;
};

extern MainWindowState mainWindow;

}  // namespace lumvik::launcher
