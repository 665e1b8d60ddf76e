// Runs the release installer hidden, in a kill-on-close job (its children end with it), with
// standard output and error captured together and only the last 64 KiB kept.
#pragma once

#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace lumvik::selfupdate {

inline constexpr std::size_t kInstallerOutputLimit = 64 * 1024;

struct InstallerRun {
  Error error;         // start failure, "exit status N", or the context's end
  std::string output;  // the last kInstallerOutputLimit bytes of its output
};

// Starts program with arguments and waits for it, or kills it (and everything it started)
// when ctx ends. The working folder is the caller's.
InstallerRun RunHidden(const Context& ctx, const std::string& program,
                       const std::vector<std::string>& arguments);

}  // namespace lumvik::selfupdate
