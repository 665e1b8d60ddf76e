// A GoogleTest program that ends as LUMVIK_PROBE_END asks, for the suite that checks how ctest
// judges a test entry (tests/harness/test_harness.py). Unset, its one test simply passes.
//   silent0, silent1   the process is ended with that code before it prints anything (as a
//                      kill from outside ends it)
//   exit0              the test body ends the process with code 0 (no "[  PASSED  ]" line)
//   exit3_after        the test passes, then the process ends with code 3 at its exit
//   fail, skip         the test fails, or is skipped
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string End() {
  const char* end = std::getenv("LUMVIK_PROBE_END");
  return end ? end : "";
}

// Before main, so nothing at all is written.
const bool endedEarly = [] {
  if (End() == "silent0") TerminateProcess(GetCurrentProcess(), 0);
  if (End() == "silent1") TerminateProcess(GetCurrentProcess(), 1);
  return false;
}();

TEST(Ending, AsAsked) {
  const std::string end = End();
  if (end == "exit0") TerminateProcess(GetCurrentProcess(), 0);
  if (end == "exit3_after") std::atexit([] { TerminateProcess(GetCurrentProcess(), 3); });
  if (end == "skip") GTEST_SKIP() << "asked to skip";
  EXPECT_NE(end, "fail");
  EXPECT_FALSE(endedEarly);
}

}  // namespace
