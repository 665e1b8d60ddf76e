/*
 * Runs the launcher's main window: its procedure, class registration, creation and resource
 * release. WM_CREATE stores the handle, fits the window to its monitor, loads the PNG resources,
 * creates the controls and starts the timers; WM_DESTROY stops the runners and timers and posts
 * the quit that ends the message loop. Timers drive polling, the periodic game and self checks,
 * the hand-off confirmation and the forced end on close. Messages posted by background work are
 * routed through HandlePrivateMessage. All of this works on the shared mainWindow, workerRun,
 * selfUpdate, gameCheck and startup state.
 */
#include "launcher/window/main_window.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "launcher/core/game_check.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/ready_marker.h"
#include "launcher/core/self_update_control.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/worker_run.h"
#include "launcher/resources/resource_ids.h"
#include "launcher/window/accounts_dialog.h"
#include "launcher/window/main_window_fit.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_paint.h"
#include "launcher/window/owner_buttons.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/test_hooks_window.h"

namespace lumvik::launcher {
namespace {

// Creation order of the owner-drawn buttons.
constexpr int kButtonIds[] = {IDC_TAB_GAMES,     IDC_TAB_NEWS,     IDC_SETTINGS,    IDC_ACCOUNTS,
                              IDC_LAUNCHER_UPDATE, IDC_MAIN_ACTION, IDC_GAME_FOLDER, IDC_VERIFY,
                              IDC_UPDATE,        IDC_CANCEL_RUN,   IDC_PAUSE,       IDC_BROWSE,
                              IDC_SAVE,          IDC_SETTINGS_CANCEL, IDC_VSYNC,    IDC_OPEN_FOLDER,
                              IDC_UI_LANG_PT,    IDC_UI_LANG_EN,   IDC_UI_LANG_ES,  IDC_ARCH_X86,
                              IDC_ARCH_X64,      IDC_GAME_LANG_PT, IDC_GAME_LANG_EN, IDC_GAME_LANG_ES,
                              IDC_MUSIC_TOGGLE,  IDC_SOUND_TOGGLE};

// Control creation failures are skipped. Combos show six rows, and the volume bars run 0 to 100
// with a page step of 10.
void CreateControls() {
  for (int id : kButtonIds) {
    HWND button = CreateMainControl(id, L"BUTTON", BS_OWNERDRAW);
    if (button != nullptr) AttachOwnerDrawButton(button);
  }
  for (int id : {IDC_RESOLUTION, IDC_DISPLAY_MODE}) {
    HWND combo = CreateMainControl(id, L"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL);
    if (combo != nullptr) SendMessageW(combo, CB_SETMINVISIBLE, 6, 0);
  }
  for (int id : {IDC_MUSIC_VOLUME, IDC_SOUND_VOLUME, IDC_AMBIENT_VOLUME}) {
    HWND bar = CreateMainControl(id, TRACKBAR_CLASSW, TBS_NOTICKS);
    if (bar == nullptr) continue;
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageW(bar, TBM_SETPAGESIZE, 0, 10);
  }
  CreateMainControl(IDC_FOLDER_EDIT, L"EDIT", WS_BORDER | ES_AUTOHSCROLL);
}

// FitNewWindowToMonitor runs before any control is created because it sets the scale and the font.
// The images are read into mainWindow.imageStreams, which must outlive them. ApplyUiLanguage runs
// once the controls exist.
void OnCreate(HWND hwnd) {
  mainWindow.hwnd = hwnd;
  mainWindow.controls.clear();
  mainWindow.layoutCache.clear();
  FitNewWindowToMonitor(hwnd);  // the layout's scale and the interface font
  // Dark background brush returned for the WM_CTLCOLOR messages, matching the colour set there;
  // ReleaseMainWindowResources deletes it.
  mainWindow.controlBrush = CreateSolidBrush(RGB(0x23, 0x2A, 0x35));
  SetWindowServices(&MainWindowServices());

  mainWindow.bannerImage = LoadPngResource(mainWindow.instance, IDR_BANNER, mainWindow.imageStreams);
  mainWindow.smallLogo = LoadPngResource(mainWindow.instance, IDR_SMALL_LOGO, mainWindow.imageStreams);
  mainWindow.largeLogo = LoadPngResource(mainWindow.instance, IDR_LARGE_LOGO, mainWindow.imageStreams);

  CreateControls();
  ApplyUiLanguage();

  SetTimer(hwnd, TIMER_POLL, kPollPeriodMs, nullptr);
  // Game and self checks are scheduled only in interactive runs, so smoke-test runs keep only the
  // poll timer.
  if (startup.interactive) {
    SetTimer(hwnd, TIMER_GAME_CHECK, kFirstGameCheckMs, nullptr);
    SetTimer(hwnd, TIMER_SELF_CHECK, kFirstSelfCheckMs, nullptr);
  }
  // Only a start with an accepted self-update token confirms the hand-off; the timer fires once.
  if (!startup.selfUpdateToken.empty()) SetTimer(hwnd, TIMER_HANDOFF_CONFIRM, kHandoffConfirmMs, nullptr);
}

// The self-update runner and apply process are stopped first, then the timers, then the game check
// and the worker's job. PostQuitMessage ends the message loop.
void OnDestroy(HWND hwnd) {
  selfUpdateRunner.Stop();
  selfUpdate.applyProcess.reset();
  for (UINT_PTR timer : {TIMER_SELF_CHECK, TIMER_HANDOFF_CONFIRM, TIMER_POLL, TIMER_GAME_CHECK}) {
    KillTimer(hwnd, timer);
  }
  gameCheckRunner.Stop();
  workerRun.job.reset();  // the job ends a worker that still runs
  PostQuitMessage(0);
}

void OnClose(HWND hwnd) {
  if (!workerRun.running) {
    DestroyWindow(hwnd);
    return;
  }
  // Only the first request starts the forced end: setting the timer again would restart it, and
  // repeated clicks on the close box would postpone the end for ever.
  const bool first = !workerRun.closeRequested;
  workerRun.closeRequested = true;
  CancelWorkerRun();
  if (first) SetTimer(hwnd, TIMER_CLOSE_KILL, kCloseKillDelayMs, nullptr);
  // Cancel is already requested, so the cancel button is turned off.
  EnableControl(IDC_CANCEL_RUN, false);
}

void OnTimer(HWND hwnd, UINT_PTR timer) {
  switch (timer) {
    case TIMER_POLL:
      RunPollSequence();
      break;
    case TIMER_CLOSE_KILL:
      // The forced end applies only to a worker still running after the delay; one that has ended
      // meanwhile is left alone. Either way the timer fires only once.
      if (workerRun.running && workerRun.closeRequested && workerRun.job) {
        TerminateJobObject(workerRun.job.get(), ERROR_CANCELLED);
      }
      KillTimer(hwnd, TIMER_CLOSE_KILL);
      break;
    case TIMER_GAME_CHECK:
      // The first check fires after kFirstGameCheckMs; re-arming the same timer id switches it to
      // the regular period. The self check works the same way.
      SetTimer(hwnd, TIMER_GAME_CHECK, kGameCheckPeriodMs, nullptr);
      StartGameCheck();
      break;
    case TIMER_SELF_CHECK:
      SetTimer(hwnd, TIMER_SELF_CHECK, kSelfCheckPeriodMs, nullptr);
      StartLauncherSelfCheck();
      break;
    case TIMER_HANDOFF_CONFIRM:
      // One-shot: the ready marker is written once per start.
      KillTimer(hwnd, TIMER_HANDOFF_CONFIRM);
      WriteReadyMarker();
      break;
    default:
      break;
  }
}

// RDW_ALLCHILDREN makes the child controls repaint along with the window.
void RedrawAll(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN); }

bool HandlePrivateMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WORKER_LINE:
      // The reader posts a batch of lines (WorkerLineBatch), never a single line.
      if (lParam != 0) HandleWorkerLineMessage(lParam);
      return true;
    case WM_WORKER_EXITED:
      // wParam carries the worker's exit code.
      FinishWorkerRun(static_cast<DWORD>(wParam));
      return true;
    case WM_PROMPT_GAME_UPDATE:
      PromptGameUpdate(false);
      return true;
    case WM_CHECK_BEFORE_PLAY_DONE:
      // The check's answer is dropped if a run started or a close was requested meanwhile;
      // otherwise it prompts for a required update or posts the main action again.
      if (!workerRun.running && !workerRun.closeRequested) {
        if (IsGameUpdateRequired()) {
          PromptGameUpdate(true);
        } else {
          PostMessageW(hwnd, WM_COMMAND, IDC_MAIN_ACTION, 0);
        }
      }
      return true;
    case WM_PROMPT_LAUNCHER_UPDATE:
      // The posted flag is cleared as soon as the message arrives, before the prompt is shown.
      selfUpdate.promptPosted = false;
      PromptLauncherUpdate(false);
      return true;
    case WM_RUN_DEFERRED_ACTION:
      // Deferred actions are dropped while a run is going or the window is closing.
      if (workerRun.closeRequested || workerRun.running) return true;
      // Update, verify and install all call StartWorkerRun with (false, false), (true, false) and
      // (false, true); any other value does nothing.
      switch (static_cast<DeferredAction>(wParam)) {
        case DeferredAction::kPlay:
          PostMessageW(hwnd, WM_COMMAND, IDC_MAIN_ACTION, 0);
          break;
        case DeferredAction::kUpdate:
          StartWorkerRun(false, false);
          break;
        case DeferredAction::kVerify:
          StartWorkerRun(true, false);
          break;
        case DeferredAction::kInstall:
          StartWorkerRun(false, true);
          break;
        default:
          break;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_DESTROY:
      OnDestroy(hwnd);
      return 0;
    case WM_SIZE:
      // A minimised window is not laid out again.
      if (wParam != SIZE_MINIMIZED) {
        LayoutControls();
        RedrawAll(hwnd);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      PaintMainWindow(hwnd, dc);
      EndPaint(hwnd, &paint);
      // Reported after EndPaint, so it marks the end of a finished paint.
      ReportFirstPaint(hwnd);
      return 0;
    }
    case WM_CLOSE:
      OnClose(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      CancelWorkerRun();
      // Any worker run is cancelled, and TRUE lets the session end.
      return TRUE;
    case WM_ERASEBKGND:
      // Returning 1 marks the background as erased, so nothing is cleared before WM_PAINT.
      return 1;
    case WM_ACTIVATEAPP:
      if (wParam) RedrawAll(hwnd);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = mainWindow.minimumWindowSize.width;
      info->ptMinTrackSize.y = mainWindow.minimumWindowSize.height;
      return 0;
    }
    case WM_DRAWITEM:
      DrawOwnerButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      // WM_DRAWITEM takes TRUE to mean the item was drawn.
      return TRUE;
    case WM_COMMAND:
      HandleMainCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_TIMER:
      // wParam is the timer's id.
      OnTimer(hwnd, wParam);
      return 0;
    case WM_HSCROLL:
      HandleVolumeScroll();
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Edits, lists and statics get light text on the same dark colour as controlBrush.
      SetTextColor(dc, RGB(0xEC, 0xF0, 0xF6));
      SetBkColor(dc, RGB(0x23, 0x2A, 0x35));
      return reinterpret_cast<LRESULT>(mainWindow.controlBrush);
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(mainWindow.controlBrush);
    case WM_LBUTTONUP: {
      // The coordinates are read as signed shorts, since client coordinates can be negative.
      const std::wstring url = CardLinkAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      if (!url.empty()) ShellExecuteW(hwnd, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    }
    case WM_DPICHANGED:
      // The new DPI is in the high word of wParam, and the suggested window rectangle is in
      // lParam.
      FitToNewDpi(hwnd, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_DISPLAYCHANGE:
      RefitToMonitor(hwnd);
      return 0;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETWORKAREA) RefitToMonitor(hwnd);
      // A work-area change refits the window, and every setting change still reaches
      // DefWindowProcW.
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
      if (HandlePrivateMessage(hwnd, message, wParam, lParam)) return 0;
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Both icons are loaded with LR_SHARED at the system's large and small icon sizes, so they are
// never destroyed here.
bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_LAUNCHER), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                                     LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_LAUNCHER), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance) {
  // WS_CLIPCHILDREN keeps the parent's painting off the child controls. The requested size is
  // replaced at once by PlaceNewWindow.
  HWND hwnd = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, kInitialWindowWidth, kInitialWindowHeight, nullptr,
                              nullptr, instance, nullptr);
  if (hwnd == nullptr) return nullptr;
  // The first size is logical, at the layout's scale on the monitor the window opened on, and
  // the whole window lies inside that monitor's work area.
  PlaceNewWindow(hwnd);
  BOOL dark = TRUE;
  DwmSetWindowAttribute(hwnd, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
  return hwnd;
}

// The class icon cache and the images go before the streams they were read from. The font and
// brush are nulled after deletion, so a second call deletes nothing.
void ReleaseMainWindowResources() {
  ReleaseClassIconCache();  // images before the streams they were read from
  mainWindow.bannerImage.reset();
  mainWindow.smallLogo.reset();
  mainWindow.largeLogo.reset();
  mainWindow.imageStreams.ReleaseAll();
  if (mainWindow.uiFont != nullptr) DeleteObject(mainWindow.uiFont);
  if (mainWindow.controlBrush != nullptr) DeleteObject(mainWindow.controlBrush);
  mainWindow.uiFont = nullptr;
  mainWindow.controlBrush = nullptr;
}

}  // namespace lumvik::launcher
