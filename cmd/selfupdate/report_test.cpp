/*
 * Drives a ProgressPrinter through a pipe and checks that only the first and the final progress
 * lines get through, and that a plain Report line is never throttled.
 */
#include "cmd/selfupdate/report.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/selfupdate/pipe_test_support.h"
#include "common/handles.h"

namespace lumvik::selfupdate {
namespace {

using testing::DrainPipe;

TEST(ProgressPrinter, FirstThrottledAndFinal) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 1 << 20));
  UniqueHandle reader(r), writer(w);
  Report report(w);
  ProgressPrinter print(report);
  // The loop finishes within 250 ms, so every call from 2 to 999 is dropped.
  for (int i = 1; i <= 1000; ++i) print(i, 1000, 7);
  EXPECT_EQ(DrainPipe(r), "SELFPROGRESS\t1\t1000\t7\nSELFPROGRESS\t1000\t1000\t7\n");
  report.Line("RESULT", {"READY", "0.3.0.11", "0.3.0.0"});
  EXPECT_EQ(DrainPipe(r), "RESULT\tREADY\t0.3.0.11\t0.3.0.0\n");
}

}  // namespace
}  // namespace lumvik::selfupdate
