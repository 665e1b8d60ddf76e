// What the dialog tests share: a main window stand-in with the state the dialogs read, a
// script of steps run from a thread timer inside the dialogs' own modal loops (and inside the
// message boxes they open), and helpers to find, answer and capture our windows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/resources/resource_ids.h"
#include "launcher/window/accounts_dialog.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/offscreen_canvas.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher::testing {

// A top-level window standing in for the main window, and the fields of mainWindow that the
// dialogs use (font, brush, logo, scale), restored when the object goes.
class DialogOwner {
 public:
  explicit DialogOwner(float scale = 1.0f, RECT place = {100, 60, 1340, 925}) {
    GdiplusForTests();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumvikDialogTestOwner";
    RegisterClassExW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW, place.left, place.top,
                            place.right - place.left, place.bottom - place.top, nullptr, nullptr, wc.hInstance,
                            nullptr);
    // Active before any dialog opens, as a launcher the player started is: under Xvfb the first
    // activation of a process arrives late and would take the focus a dialog has just set.
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    for (int i = 0; i < 200 && GetActiveWindow() != hwnd_; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(5);
    }
    mainWindow.hwnd = hwnd_;
    mainWindow.instance = wc.hInstance;
    mainWindow.dpiScale = scale;
    mainWindow.modalDepth = 0;
    mainWindow.uiFont = CreateFontW(-static_cast<int>(14 * scale + 0.5f), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                    DEFAULT_PITCH, L"Segoe UI");
    mainWindow.controlBrush = CreateSolidBrush(RGB(0x23, 0x2A, 0x35));
    mainWindow.smallLogo = LoadPngResource(wc.hInstance, IDR_SMALL_LOGO, mainWindow.imageStreams);
  }
  ~DialogOwner() {
    ReleaseClassIconCache();
    mainWindow.smallLogo.reset();
    DestroyWindow(hwnd_);
    DeleteObject(mainWindow.uiFont);
    DeleteObject(mainWindow.controlBrush);
    mainWindow.uiFont = nullptr;
    mainWindow.controlBrush = nullptr;
    mainWindow.hwnd = nullptr;
    mainWindow.dpiScale = 1.0f;
    MSG msg;  // a quit message left by a failed script must not reach the next test
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  DialogOwner(const DialogOwner&) = delete;
  DialogOwner& operator=(const DialogOwner&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Steps run one per tick of a thread timer. A step that returns false is not ready yet and is
// tried again on the next tick. A step may open a modal box: the ticks go on inside its loop,
// so the next step can answer it. After the time-out a quit message ends the loops, so a
// broken dialog fails the test instead of hanging it.
class TimerScript {
 public:
  using Step = std::function<bool()>;
  explicit TimerScript(std::vector<Step> steps, UINT periodMs = 25, int timeoutTicks = 600)
      : steps_(std::move(steps)), timeoutTicks_(timeoutTicks) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, periodMs, &TimerScript::Tick);
  }
  ~TimerScript() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  TimerScript(const TimerScript&) = delete;
  TimerScript& operator=(const TimerScript&) = delete;

  bool finished() const { return next_ >= steps_.size(); }
  bool timedOut() const { return timedOut_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TimerScript* self = current_;
    if (self == nullptr || self->finished()) return;
    if (++self->ticks_ > self->timeoutTicks_) {
      if (!self->timedOut_) PostQuitMessage(99);
      self->timedOut_ = true;
      return;
    }
    const std::size_t i = self->next_++;
    if (!self->steps_[i]() && self->next_ == i + 1) self->next_ = i;
  }

  static inline TimerScript* current_ = nullptr;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int ticks_ = 0;
  int timeoutTicks_;
  bool timedOut_ = false;
  UINT_PTR timer_ = 0;
};

// A visible top-level window of this thread with the class (or any, shown or not), or null.
inline HWND FindThreadWindow(const wchar_t* className, bool visibleOnly = true) {
  struct Search {
    const wchar_t* name;
    bool visibleOnly;
    HWND found;
  } search{className, visibleOnly, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64];
        if ((!s->visibleOnly || IsWindowVisible(window)) && GetClassNameW(window, name, 64) && lstrcmpW(name, s->name) == 0) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::wstring WindowText(HWND window) {
  wchar_t text[1024] = L"";
  GetWindowTextW(window, text, 1024);
  return text;
}

// A message box as the test saw it before answering it.
struct SeenBox {
  std::wstring caption, text;
  int defaultButton = 0;
  bool hasYes = false, hasNo = false;
  HWND owner = nullptr;
};

// Answers the open message box of this thread with the button (IDOK, IDYES, IDNO); false while
// there is none.
inline bool AnswerBox(int button, std::vector<SeenBox>& seen) {
  HWND box = FindThreadWindow(L"#32770");
  if (box == nullptr) return false;
  SeenBox s;
  s.caption = WindowText(box);
  s.text = WindowText(GetDlgItem(box, 0xFFFF));
  for (int id : {IDOK, IDYES, IDNO}) {
    HWND button = GetDlgItem(box, id);
    if (button != nullptr && (GetWindowLongW(button, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) s.defaultButton = id;
  }
  s.hasYes = GetDlgItem(box, IDYES) != nullptr;
  s.hasNo = GetDlgItem(box, IDNO) != nullptr;
  s.owner = GetWindow(box, GW_OWNER);
  seen.push_back(s);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  return true;
}

// The dialog's client area with its children, as WM_PRINT draws them, on a canvas.
inline void CaptureClient(HWND window, OffscreenCanvas& canvas) {
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.hdc()), PRF_CLIENT);
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
    // Each control on a canvas of its own, then copied into place: GDI+ drawing does not
    // follow a shifted viewport origin of the context it is given.
    OffscreenCanvas part(r.right - r.left, r.bottom - r.top);
    if (!part.ok()) continue;
    SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(part.hdc()),
                 PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
    GdiFlush();
    BitBlt(canvas.hdc(), r.left, r.top, part.width(), part.height(), part.hdc(), 0, 0, SRCCOPY);
  }
  GdiFlush();
}

// Saves the canvas as artefacts\<name>.png beside the test's working folder.
inline bool SaveArtefact(const OffscreenCanvas& canvas, const std::wstring& name) {
  CreateDirectoryW(L"artefacts", nullptr);
  const std::wstring path = L"artefacts\\" + name + L".png";
  if (!canvas.SavePng(path)) return false;
  wchar_t full[MAX_PATH];
  GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  std::wprintf(L"render saved: %ls\n", full);
  return true;
}

// "PtAt100" and the like, for screenshot tests over (language, scale).
inline std::string LanguageAndScaleName(
    const ::testing::TestParamInfo<std::tuple<const wchar_t*, float>>& info) {
  const std::wstring language = std::get<0>(info.param);
  const std::string name = language == L"en" ? "En" : language == L"es" ? "Es" : "Pt";
  return name + (std::get<1>(info.param) == 1.0f ? "At100" : "At150");
}

}  // namespace lumvik::launcher::testing
