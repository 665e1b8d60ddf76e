// The worker's side of the launcher's cancel file: only the existence of an entry at the path
// counts, tested without following links, at start and then every 200 ms.
#pragma once

#include <string>
#include <thread>

#include "common/context.h"

namespace lumvik::worker {

inline constexpr unsigned kCancelPollMs = 200;

class CancelWatch {
 public:
  CancelWatch() = default;
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  // Ends when the run context ends; the caller ends the context first.
  ~CancelWatch();

  // Probes at once (cancelling the context when the file exists or cannot be probed); otherwise
  // starts the background poll.
  void monitorCancellation(const Context& ctx, CancelFunc cancel, const std::string& path);

 private:
  std::thread poller_;
};

// One probe: true when an entry exists; an error other than "not found" is returned.
Result<bool> probeCancelFile(const std::string& path);

}  // namespace lumvik::worker
