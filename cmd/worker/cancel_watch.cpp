/*
 * Watches for the cancel file. probeCancelFile only asks whether an entry exists at the path.
 * probeAndCancel cancels the run context when an entry is present or when the probe fails.
 * monitorCancellation probes once on the caller's thread, then hands the polling to one thread
 * that stops when the context ends; the destructor joins that thread.
 */
#include "cmd/worker/cancel_watch.h"

#include <windows.h>

#include "common/format.h"
#include "common/text.h"

namespace lumvik::worker {

Result<bool> probeCancelFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // GetFileAttributesEx reports a link itself, never its target.
  if (GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return true;
  Error e = Error::System(GetLastError(), "GetFileAttributesEx", path);
  // Only "not found" lets the run go on; any other error is returned to the caller.
  if (e.IsNotFound()) return false;
  return e;
}

namespace {

// True when the probe ended the run.
bool probeAndCancel(const CancelFunc& cancel, const std::string& path) {
  Result<bool> exists = probeCancelFile(path);
  if (!exists.ok()) {
    cancel(Errorf("verificar cancelamento: %w", exists.error()));
    return true;
  }
  if (*exists) {
    cancel();
    return true;
  }
  return false;
}

}  // namespace

void CancelWatch::monitorCancellation(const Context& ctx, CancelFunc cancel, const std::string& path) {
  if (probeAndCancel(cancel, path)) return;
  poller_ = std::thread([ctx, cancel, path] {
    try {
      while (!ctx.Sleep(kCancelPollMs)) {
        if (probeAndCancel(cancel, path)) return;
      }
    } catch (...) {
      cancel(Error::New("verificar cancelamento: falha interna"));
    }
  });
}

CancelWatch::~CancelWatch() {
  if (poller_.joinable()) poller_.join();
}

}  // namespace lumvik::worker
