// The update test's checks that need no window: the loopback rule for the catalog address and
// the wait for each check run.
#include "launcher/window/update_smoke_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "common/build_settings.h"

namespace lumvik::launcher {
namespace {

TEST(UpdateSmokeChecks, OnlyAPlainHttpCatalogOn127_0_0_1WithAPortCounts) {
  const struct {
    const wchar_t* url;
    bool loopback;
  } cases[] = {
      {L"http://127.0.0.1:8080/latest.json", true},
      {L"http://127.0.0.1:1", true},
      {L"http://127.0.0.1/latest.json", false},        // no port
      {L"https://127.0.0.1:8080/latest.json", false},  // not plain HTTP
      {L"HTTP://127.0.0.1:8080/latest.json", false},   // compared exactly
      {L"http://127.0.0.10:8080/latest.json", false},
      {L"http://localhost:8080/latest.json", false},
      {L" http://127.0.0.1:8080/latest.json", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackCatalogUrl(c.url), c.loopback) << c.url;
}

TEST(UpdateSmokeChecks, TheCheckWaitIs5000MsAndTestBuildsScaleIt) {
  SetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", nullptr);
  EXPECT_EQ(UpdateSmokeCheckWaitMs(), 5000u);
  const struct {
    const wchar_t* scale;
    std::uint64_t waitMs;
  } cases[] = {{L"0.1", 500}, {L"6", 30000}, {L"20", 100000}, {L"21", 5000},
               {L"0", 5000},  {L"-1", 5000}, {L"soon", 5000}};
  for (const auto& c : cases) {
    SetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", c.scale);
    EXPECT_EQ(UpdateSmokeCheckWaitMs(), build::kTestHooks ? c.waitMs : 5000u) << c.scale;
  }
  SetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", nullptr);
}

}  // namespace
}  // namespace lumvik::launcher
