// What the programs that drive the launcher window from outside share (the demo's driver, the
// launcher update suite's UI helper): their one-line answers and bounded polling.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/testing/wait_for.h"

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

using lumvik::testing::WaitFor;

}  // namespace lumvik::driving
