// A message-only window on the test's thread that receives what the core posts (worker lines,
// the run end, the check's messages) and its timers, so tests drive the real posted-message
// flow. Lines go to HandleWorkerLine and are freed as the window procedure does; every other
// message goes to the handler, if one is set, and is counted.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher::testing {

class MessageWindow {
 public:
  MessageWindow() {
    static const wchar_t* kClass = L"LumvikCoreTestMessageWindow";
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &MessageWindow::Procedure;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kClass;
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    hwnd = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), this);
  }
  ~MessageWindow() {
    if (hwnd != nullptr) DestroyWindow(hwnd);
    // Lines still queued are freed as the window would have freed them.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_WORKER_LINE, WM_WORKER_LINE, PM_REMOVE)) {
      delete reinterpret_cast<WorkerLineBatch*>(msg.lParam);
    }
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Handles messages until the condition holds or the time is up; true when it held.
  template <class Condition>
  bool PumpUntil(Condition condition, int milliseconds = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
      auto now = std::chrono::steady_clock::now();
      if (now > end) return false;
      DWORD wait = static_cast<DWORD>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
      MsgWaitForMultipleObjects(0, nullptr, FALSE, wait < 20 ? wait : 20, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    return true;
  }
  void PumpFor(int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, milliseconds + 1000);
  }

  HWND hwnd = nullptr;
  std::vector<std::wstring> lines;       // every worker line, in arrival order
  int lineMessages = 0;                  // WM_WORKER_LINE messages (batches of lines)
  std::map<UINT, int> counts;            // every other message
  std::vector<WPARAM> exitCodes;         // wParam of each WM_WORKER_EXITED
  std::function<void(UINT, WPARAM, LPARAM)> handler;
  bool handleLines = true;               // false: lines are only recorded

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_WORKER_LINE) {
      auto* batch = reinterpret_cast<WorkerLineBatch*>(lp);
      self->lines.insert(self->lines.end(), batch->begin(), batch->end());
      ++self->lineMessages;
      if (self->handleLines) {
        HandleWorkerLineMessage(lp);
      } else {
        delete batch;
      }
      return 0;
    }
    if (msg == WM_WORKER_EXITED) self->exitCodes.push_back(wp);
    if (msg >= WM_USER || msg == WM_TIMER) {
      ++self->counts[msg];
      if (self->handler) self->handler(msg, wp, lp);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
};

}  // namespace lumvik::launcher::testing
