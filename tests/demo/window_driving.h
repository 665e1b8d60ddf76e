// What the programs that drive the launcher window from outside share (the demo's driver, the
// launcher update suite's UI helper): their one-line answers and bounded polling.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace lumvik::driving {

inline std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

inline void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Polls until the condition holds or the time is up; false when it never held.
template <class Condition>
bool WaitFor(Condition condition, unsigned long milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace lumvik::driving
