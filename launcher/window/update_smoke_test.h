// The built-in update test (--update-smoke-test): version order, the progress lines of a worker
// run, and a real check run of the update worker beside the launcher against a catalog served
// on the loopback address.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumvik::launcher {

// Result codes, one per step.
inline constexpr int kUpdateSmokeVersionOrder = 30;
inline constexpr int kUpdateSmokeTransferLine = 31;
inline constexpr int kUpdateSmokeApplyingLine = 32;
inline constexpr int kUpdateSmokeCatalogNotLoopback = 33;
inline constexpr int kUpdateSmokeInstalledCheck = 34;
inline constexpr int kUpdateSmokeMissingRootCheck = 35;
inline constexpr int kUpdateSmokeStop = 36;

// The test runs only against a catalog on 127.0.0.1: the URL must begin with
// "http://127.0.0.1:".
bool IsLoopbackCatalogUrl(std::wstring_view url);

// How long the test waits for each check run: 5,000 ms. Test builds stretch or shorten it by
// LUMVIK_HOOK_TIME_SCALE (common/test_hooks.h), as a loaded test machine can take longer than
// that to start a process.
std::uint64_t UpdateSmokeCheckWaitMs();

// 0 when every check passed, else the code of the first failed one. Needs a configuration
// whose Update CatalogUrl names a catalog on 127.0.0.1 publishing "1.0.0.1", a game folder
// whose installed version is "1.0.0.1", and the update worker in the launcher folder. Leaves
// the root with "-not-installed" appended in memory (nothing is saved).
int RunUpdateSmokeTest();

}  // namespace lumvik::launcher
