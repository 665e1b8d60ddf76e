/*
 * Starts the installer through the child-process helpers, drains its combined output on a pump
 * thread into a TailBuffer, and waits for either its exit or the context's done event.
 */
#include "internal/selfupdate/installer.h"

#include <windows.h>

#include <mutex>
#include <thread>

#include "common/child_process.h"
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/text.h"
#include "internal/selfupdate/deadline.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

namespace {

// Keeps the newest bytes only, so a chatty installer costs a bounded buffer.
class TailBuffer {
 public:
  void Append(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mu_);
    data_.append(data, size);
    // Trims only past twice the limit. With 64 KiB the buffer grows to 128 KiB before being cut
    // back to the last 64 KiB, which keeps erases rare.
    if (data_.size() > 2 * kInstallerOutputLimit) data_.erase(0, data_.size() - kInstallerOutputLimit);
  }
  std::string Take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (data_.size() > kInstallerOutputLimit) data_.erase(0, data_.size() - kInstallerOutputLimit);
    return data_;
  }

 private:
  std::mutex mu_;
  std::string data_;
};

}  // namespace

InstallerRun RunHidden(const Context& ctx, const std::string& program,
                       const std::vector<std::string>& arguments) {
  InstallerRun run;
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ChildCommand command;
  command.application = Win32Path(program);
  command.commandLine = Utf8ToWide(JoinArguments(all, Quoting::kWhereNeeded));
  Hidden::Apply(command);
  StartedChild child = StartHiddenChild(command);
  if (child.ok() && !child.Resume()) child.Kill(1);
  if (!child.ok()) {
    run.error = ChildStartError(child, program);
    return run;
  }

  TailBuffer tail;
  std::thread pump([&tail, h = child.output.get()] {
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) tail.Append(buffer, got);
  });

  HANDLE waits[2] = {child.process.get(), ctx.DoneEvent()};
  // A context without a done event waits on the process alone.
  DWORD count = waits[1] ? 2 : 1;
  DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
  if (r != WAIT_OBJECT_0) {
    // The wait's error is read before Kill can overwrite it.
    const DWORD waitError = GetLastError();
    child.Kill(1);
    WaitForSingleObject(child.process.get(), 5000);
    run.error = ExplainCancel(ctx, Errorf("installer killed: %w", ctx.Err() ? ctx.Err() : Error::System(waitError)));
  } else {
    // If GetExitCodeProcess fails, code stays 1 and is reported as a failure.
    DWORD code = 1;
    GetExitCodeProcess(child.process.get(), &code);
    if (code != 0) run.error = Errorf("exit status %d", code);
  }
  // Whatever the installer left running ends here, and with it the last writer of the pipe.
  child.job.reset();
  // The pump ends when ReadFile fails or returns no bytes, which happens once every writer of the
  // pipe is gone.
  pump.join();
  run.output = tail.Take();
  return run;
}

}  // namespace lumvik::selfupdate
