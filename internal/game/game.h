// The game client as the worker sees it: whether an installation holds a complete, runnable
// client of one architecture (Inspect), whether a client of the installation is running
// (Running), and the install lock that keeps other workers and the launcher out (Lock).
// Nothing here writes to the installation except the empty lock file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/exclusive_lock.h"

namespace lumvik::game {

// What the caller says about the client; relative paths are relative to Root.
struct ClientLayout {
  std::string Root;
  std::string Executable;  // empty: "update/ZOR.exe" (x86) or "update/ZOR_x64.exe" (x64)
  std::string WorkDir;     // empty: "update"
  std::vector<std::string> Args;
};

// The worker's layout of one architecture's client.
ClientLayout WorkerLayout(std::string_view root, std::string_view architecture);

struct Inspection {
  bool ok = false;
  std::string message;                // the first broken rule, empty when ok
  std::vector<std::string> warnings;  // returned in both cases
};

// Checks the client of the architecture ("x86" or "x64") against the layout; never fails as
// an operation: a broken rule comes back as ok false with its message.
Inspection Inspect(std::string_view architecture, const ClientLayout& layout);

// True when a client process whose image lies inside the installation runs now (this
// process never counts). Uses Root and Executable only. Fails closed: a matching process
// that cannot be examined is an error, not "not running".
Result<bool> Running(const ClientLayout& layout);

// The held install lock: the open handle of "<root>\.lumvik-launcher.lock", shared with no
// one. Destroying it releases the lock too.
class InstallLock : public ExclusiveLock {
 public:
  InstallLock() = default;
  explicit InstallLock(ExclusiveLock lock) : ExclusiveLock(std::move(lock)) {}

  // Closes the handle the first time; later calls do nothing.
  void releaseInstallLock() { Release(); }
};

inline constexpr const char* kInstallLockName = ".lumvik-launcher.lock";

// Takes the install lock of the (canonical) root. Nobody waits: a lock someone else holds
// fails at once, in this process too.
Result<InstallLock> Lock(std::string_view root);

}  // namespace lumvik::game
