// Helpers for tests that start our stand-in child program (tests/standins/child), which lies
// beside the test programs: its path, copies under real program names with a ".steps" file
// beside them, and waiting for what a child does.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher::testing {

inline std::wstring StandInPath() { return SiblingProgram(L"lumvik_child_standin.exe"); }

// Copies the stand-in into folder under name (such as "LumvikGRUpdateWorker.exe") and gives
// it these steps; returns the copy's path.
inline std::wstring InstallStandIn(const std::wstring& folder, const std::wstring& name,
                                   const std::vector<std::string>& steps) {
  std::wstring target = folder + L"\\" + name;
  CopyFileW(StandInPath().c_str(), target.c_str(), FALSE);
  std::string text;
  for (const auto& s : steps) text += s + "\n";
  WriteBytes(target.substr(0, target.size() - 4) + L".steps", text);
  return target;
}

}  // namespace lumvik::launcher::testing
