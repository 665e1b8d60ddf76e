// Opens the launcher's real main window on the screen it runs on, as the launcher does, and
// walks it through its pages and dialogs. At each step it prints one line of JSON with what
// the screen holds: the monitor's work area, the DPI, the layout's scale and font, the window
// and client rectangles and every visible control (screen pixels); then it waits for a line on
// its standard input, so that the screen can be captured meanwhile.
//   launcher_screen_probe <launcher folder with lumvik-launcher.ini and content.ini> <picture prefix>
// At the dialogs' steps it also saves the screen as Wine composes it to "<prefix><step>.png".
// Ends with "done" and exit code 0; 2 when the window could not be made.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/saved_accounts.h"
#include "launcher/core/startup_state.h"
#include "launcher/window/accounts_dialog.h"
#include "launcher/window/gdiplus_session.h"
#include "launcher/window/main_window.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/offscreen_canvas.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/update_dialog.h"

namespace lumvik::launcher {
namespace {

std::string Rect(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : WideToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

RECT ClientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

// The window's visible children (their own style bit: the window may be partly off screen).
std::string Controls(HWND window) {
  std::string out = "[";
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    wchar_t text[128] = {};
    GetWindowTextW(child, text, 128);
    if (out.size() > 1) out += ",";
    out += "{\"id\":" + std::to_string(GetDlgCtrlID(child)) + ",\"class\":" + Quoted(name) +
           ",\"text\":" + Quoted(text) + ",\"rect\":" + Rect(r) + "}";
  }
  return out + "]";
}

int FontHeight(HFONT font) {
  LOGFONTW logical{};
  return font != nullptr && GetObjectW(font, sizeof logical, &logical) ? logical.lfHeight : 0;
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Lets every window paint and Wine hand the paint to the X server.
void Settle() {
  for (HWND top : {mainWindow.hwnd, GetActiveWindow()}) {
    if (top != nullptr) RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  const DWORD end = GetTickCount() + 500;
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
  }
}

void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The next line on the standard input, read while the windows go on taking their messages (so
// Wine redraws what the X server asks it to). False at the end of the input.
bool WaitForNextLine() {
  struct Line {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool got = false;
  } line;
  HANDLE reader = CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        auto* l = static_cast<Line*>(param);
        char answer[64];
        l->got = std::fgets(answer, sizeof answer, stdin) != nullptr;
        SetEvent(l->ready);
        return 0;
      },
      &line, 0, nullptr);
  while (reader != nullptr && MsgWaitForMultipleObjects(1, &line.ready, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    Pump();
  }
  if (reader != nullptr) {
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
  }
  CloseHandle(line.ready);
  return line.got;
}

// Where the pictures of the screen as Wine composes it go: this prefix, the step and ".png".
std::wstring wineScreenPrefix;

// The whole screen as Wine composes it (its own screen device context), into a PNG. Under Xvfb
// without a window manager Wine often leaves a popup window that lies over another window black
// on the X screen, while it holds and shows the popup's pixels itself.
void SaveWineScreen(const char* step) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  OffscreenCanvas canvas(width, height);
  HDC screen = GetDC(nullptr);
  BitBlt(canvas.hdc(), 0, 0, width, height, screen, 0, 0, SRCCOPY);
  ReleaseDC(nullptr, screen);
  canvas.SavePng(wineScreenPrefix + Utf8ToWide(step) + L".png");
}

// Reports the step, then waits until the other side has captured the screen.
bool Report(const char* step, HWND window) {
  Settle();
  if (window != mainWindow.hwnd) SaveWineScreen(step);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT frame{};
  GetWindowRect(window, &frame);
  MINMAXINFO limits{};
  if (window == mainWindow.hwnd) SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  Say(std::string("{\"step\":\"") + step + "\",\"dpi\":" + std::to_string(GetDpiForWindow(window)) +
      ",\"scale\":" + std::to_string(mainWindow.dpiScale) + ",\"font\":" + std::to_string(FontHeight(mainWindow.uiFont)) +
      ",\"monitor\":" + Rect(monitor.rcMonitor) + ",\"work\":" + Rect(monitor.rcWork) + ",\"window\":" + Rect(frame) +
      ",\"client\":" + Rect(ClientOnScreen(window)) + ",\"minTrack\":[" + std::to_string(limits.ptMinTrackSize.x) +
      "," + std::to_string(limits.ptMinTrackSize.y) + "],\"controls\":" + Controls(window) + "}");
  return WaitForNextLine();
}

// A dialog's own modal loop runs while it is open: the step is taken from a timer inside it,
// and the dialog is then closed as its close box would.
const char* dialogStep = nullptr;
const wchar_t* dialogClass = nullptr;
bool dialogReported = false;

void CALLBACK ReportDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(dialogClass, nullptr);
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, timer);
  dialogReported = Report(dialogStep, dialog);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
}

bool ReportDialogStep(const char* step, const wchar_t* windowClass, void (*open)()) {
  dialogStep = step;
  dialogClass = windowClass;
  dialogReported = false;
  SetTimer(nullptr, 0, 100, ReportDialog);
  open();
  return dialogReported;
}

int Probe(const std::wstring& folder, const std::wstring& pictures) {
  wineScreenPrefix = pictures;
  launcherPaths.launcherDir = folder;
  launcherPaths.configPath = folder + L"\\lumvik-launcher.ini";
  launcherPaths.contentIniPath = folder + L"\\content.ini";
  std::wstring error;
  LoadLauncherSettings(launcherPaths.configPath, launcherSettings, error);
  launcherSettings.root = folder + L"\\Gloam Reaches";
  startup.interactive = false;  // no check timers, no automatic prompts

  mainWindow.instance = GetModuleHandleW(nullptr);
  RegisterMainWindowClass(mainWindow.instance);
  HWND hwnd = CreateMainWindow(mainWindow.instance);
  if (hwnd == nullptr) return 2;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);

  struct Page {
    const char* step;
    void (*enter)(HWND);
  };
  const Page pages[] = {
      {"home-news", [](HWND w) { SendMessageW(w, WM_COMMAND, 101, 0); }},
      {"home-guides", [](HWND w) { SendMessageW(w, WM_COMMAND, 100, 0); }},
      {"settings", [](HWND w) { SendMessageW(w, WM_COMMAND, 102, 0); }},
      {"install-destination", [](HWND) { EnterInstallDestinationMode(); }},
  };
  bool going = true;
  for (const Page& page : pages) {
    if (!going) break;
    page.enter(hwnd);
    going = Report(page.step, hwnd);
  }
  SendMessageW(hwnd, WM_COMMAND, 100, 0);
  going = going && ReportDialogStep("update-dialog", L"LumvikUpdateDialog", [] { RunGameUpdateDialog(false); });
  going = going && ReportDialogStep("accounts-dialog", L"LumvikAccountsDialog", [] {
            SavedAccount chosen;
            OpenAccountsDialog(false, chosen);
          });
  DestroyWindow(hwnd);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  ReleaseMainWindowResources();
  if (!going) return 1;
  Say("done");
  return 0;
}

}  // namespace
}  // namespace lumvik::launcher

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: launcher_screen_probe <launcher folder> <picture prefix>\n");
    return 2;
  }
  // As the launcher starts: per-monitor DPI aware, COM, the common controls and GDI+.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  int code = 2;
  {
    lumvik::launcher::GdiplusSession gdiplus;
    if (gdiplus.ok()) code = lumvik::launcher::Probe(argv[1], argv[2]);
  }
  CoUninitialize();
  return code;
}
