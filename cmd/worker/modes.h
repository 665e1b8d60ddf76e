// The worker's modes: the check, and inspect, verify and update through perform.
#pragma once

#include <string>

#include "cmd/worker/options.h"
#include "common/context.h"
#include "internal/release/manifest.h"
#include "internal/release/progress.h"

namespace lumvik::worker {

struct CheckResult {
  std::string releaseVersion;
  std::string installedVersion;
};

Result<CheckResult> checkPublication(const Context& ctx, const Options& o);
// The release fits this installation and architecture (rules, architecture, completeness, and
// no client of the other architecture unless the release is dual).
Error validateClientRelease(const std::string& architecture, const std::string& root,
                            const release::Manifest& m);
// The DONE text of a successful inspect, verify or update run.
Result<std::string> perform(const Context& ctx, const release::ProgressSink& sink, const Options& o);

}  // namespace lumvik::worker
