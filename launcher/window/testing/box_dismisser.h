// A helper thread that answers message boxes as a player would: every top-level dialog box of
// the given process (this one by default) is noted with its caption and text and closed.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumvik::launcher::testing {

class BoxDismisser {
 public:
  struct Box {
    std::wstring caption;
    std::wstring text;
  };

  explicit BoxDismisser(DWORD processId = GetCurrentProcessId()) : processId_(processId) {
    thread_ = std::thread([this] {
      while (!stop_) {
        EnumWindows(&BoxDismisser::Visit, reinterpret_cast<LPARAM>(this));
        Sleep(20);
      }
    });
  }
  ~BoxDismisser() {
    stop_ = true;
    thread_.join();
  }
  BoxDismisser(const BoxDismisser&) = delete;
  BoxDismisser& operator=(const BoxDismisser&) = delete;

  std::vector<Box> boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

 private:
  static BOOL CALLBACK Visit(HWND hwnd, LPARAM self) {
    auto* dismisser = reinterpret_cast<BoxDismisser*>(self);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    wchar_t className[32] = {};
    GetClassNameW(hwnd, className, 32);
    if (owner != dismisser->processId_ || std::wstring(className) != L"#32770" || !IsWindowVisible(hwnd)) {
      return TRUE;
    }
    Box box;
    wchar_t buffer[2048] = {};
    GetWindowTextW(hwnd, buffer, 2048);
    box.caption = buffer;
    // The box's text is its static control (id 0xFFFF).
    buffer[0] = 0;
    GetDlgItemTextW(hwnd, 0xFFFF, buffer, 2048);
    box.text = buffer;
    {
      std::lock_guard<std::mutex> lock(dismisser->mutex_);
      dismisser->boxes_.push_back(box);
    }
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    Sleep(100);  // one note per box: give it time to go
    return TRUE;
  }

  DWORD processId_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::thread thread_;
};

}  // namespace lumvik::launcher::testing
