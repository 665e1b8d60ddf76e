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
#include "internal/game/names.h"

namespace lumvik::game {

// What the caller says about the client; relative paths are relative to Root.
struct ClientLayout {
  std::string Root;
  std::string Executable;  // empty: the architecture's ClientExecutable
  std::string WorkDir;     // empty: kClientFolder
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

// The running-client test over a root the caller has already made canonical, for callers that
// word its failures themselves: a process counts when its name is a clientName (with the
// executable) and its image, links resolved, lies imageBelowRoot; this process and processes
// that end during the scan never count. A process that cannot be examined ends the scan.
struct ClientScan {
  enum class Failure { kNone, kSnapshot, kOpenProcess, kImageName, kEnumeration };
  bool running = false;
  Failure failure = Failure::kNone;  // the step that failed; kNone: running is the answer
  unsigned long code = 0;            // that step's system error code
  std::string processName;           // the process examined when opening it or reading its image failed
  unsigned long processId = 0;
};
ClientScan ScanForClients(std::string_view canonicalRoot, std::string_view executable);

// The held install lock: the open handle of "<root>\.lumvik-launcher.lock", shared with no
// one. Destroying it releases the lock too.
class InstallLock : public ExclusiveLock {
 public:
  InstallLock() = default;
  explicit InstallLock(ExclusiveLock lock) : ExclusiveLock(std::move(lock)) {}

  // Closes the handle the first time; later calls do nothing.
  void releaseInstallLock() { Release(); }
};

// Takes the install lock of the (canonical) root. Nobody waits: a lock someone else holds
// fails at once, in this process too.
Result<InstallLock> Lock(std::string_view root);

}  // namespace lumvik::game
