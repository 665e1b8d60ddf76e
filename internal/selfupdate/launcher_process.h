// Starting the launcher of a launcher folder, and watching the one the apply mode started.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"
#include "common/handles.h"

namespace lumvik::selfupdate {

// The launcher's arguments: "--self-update-token <token>" and "--config <path>", each only when
// not empty; every argument quoted only where the Windows command-line parser needs it.
std::wstring LauncherCommandLine(std::wstring_view exe, std::string_view token, std::string_view config);

struct StartedLauncher {
  UniqueHandle process;
  std::uint32_t pid = 0;
};
// Starts root\LumvikGRLauncher.exe in root with the standard handles on the null device and an
// ordinary window, without waiting.
Result<StartedLauncher> start(std::string_view root, std::string_view token, std::string_view config);

// waitLauncher: a task that waits for the started launcher to end and posts that into a queue
// of one slot, which only the apply mode reads.
class LauncherWatch {
 public:
  explicit LauncherWatch(HANDLE process);
  ~LauncherWatch();
  LauncherWatch(const LauncherWatch&) = delete;
  LauncherWatch& operator=(const LauncherWatch&) = delete;

  // Waits up to the time-out for the slot to fill; true when the launcher has ended.
  bool Ended(DWORD timeoutMs) const;

 private:
  HANDLE process_;
  UniqueHandle slot_;  // an event set once the wait's result is in
  std::thread task_;
};

}  // namespace lumvik::selfupdate
