// Test helper for the worker's crash-recovery suite (tests/worker_crash): lays out installations
// as killed updates and killed recoveries leave them, for the real worker to recover.
//
//   crashprobe <folder>
//
// Makes <folder>\update-<k> for every operation k of the update whose crash leaves a journal,
// and <folder>\update-<k>-recovery-<j> for every operation j of the recovery of the update
// killed with every entry applied but not committed. Writes <folder>\crashpoints.json:
// {"old": {path: sha256}, "new": {path: sha256}, "roots": [names]}, and prints the number of roots.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "internal/release/crash_scenario.h"

namespace {

using namespace lumvik;
using namespace lumvik::release;
using namespace lumvik::release::testing;

struct CrashPoints {
  std::map<std::string, std::string> old;
  std::map<std::string, std::string> next;
  std::vector<std::string> roots;
};
constexpr auto jsonFields(const CrashPoints*) {
  return json::fields(json::field("old", &CrashPoints::old), json::field("new", &CrashPoints::next),
                      json::field("roots", &CrashPoints::roots));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::string folder = WideToUtf8(argv[1]);
  CrashScenario scenario;
  CrashPoints out{scenario.oldFiles(), scenario.newFiles(), {}};
  const std::string work = winpath::Join(folder, "work");

  const std::uint64_t n = scenario.countUpdateOps(work);
  for (std::uint64_t k = 1; k <= n; ++k) {
    (void)scenario.crashUpdate(work, k, true);
    if (!RecoveryNeeded(work)) continue;
    const std::string name = "update-" + std::to_string(k);
    copyTree(work, winpath::Join(folder, name));
    out.roots.push_back(name);
  }

  const std::vector<std::uint64_t> picked = scenario.representativeCrashes(work);
  if (picked.size() != 4) return 1;
  const std::uint64_t k = picked[2];  // every entry applied, not committed
  (void)scenario.crashUpdate(work, k, true);
  const std::string saved = winpath::Join(folder, "saved");
  copyTree(work, saved);
  const std::uint64_t m = CrashScenario::crashRecover(work, 0, nullptr);
  for (std::uint64_t j = 1; j <= m; ++j) {
    const std::string name = "update-" + std::to_string(k) + "-recovery-" + std::to_string(j);
    const std::string root = winpath::Join(folder, name);
    copyTree(saved, root);
    (void)CrashScenario::crashRecover(root, j, nullptr);
    out.roots.push_back(name);
  }
  removeAll(saved);
  removeAll(work);

  if (!writeFile(winpath::Join(folder, "crashpoints.json"), json::Encode(out))) return 1;
  std::printf("%zu\n", out.roots.size());
  return 0;
}
