// The worker's entry logic: options, run context, cancel file, the mode, and the mapping of
// its outcome to the run's last line and exit code (0 success, 1 failure, 2 refused).
#pragma once

#include <string>
#include <vector>

#include "cmd/worker/protocol.h"
#include "common/context.h"

namespace lumvik::worker {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitRefused = 2;

int run(const Context& ctx, const std::vector<std::string>& arguments, LineOutput& output);

// The protocol of the run in progress, for the crash filter's last line (null between runs).
Protocol* activeProtocol();

}  // namespace lumvik::worker
