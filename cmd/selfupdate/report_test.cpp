#include "cmd/selfupdate/report.h"

#include <gtest/gtest.h>

#include <string>

#include "common/handles.h"

namespace lumvik::selfupdate {
namespace {

std::string drain(HANDLE reader) {
  std::string out;
  DWORD avail = 0;
  while (PeekNamedPipe(reader, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
    char buffer[4096];
    DWORD got = 0;
    ReadFile(reader, buffer, sizeof buffer, &got, nullptr);
    out.append(buffer, got);
  }
  return out;
}

TEST(ProgressPrinter, FirstThrottledAndFinal) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 1 << 20));
  UniqueHandle reader(r), writer(w);
  Report report(w);
  ProgressPrinter print(report);
  for (int i = 1; i <= 1000; ++i) print(i, 1000, 7);
  EXPECT_EQ(drain(r), "SELFPROGRESS\t1\t1000\t7\nSELFPROGRESS\t1000\t1000\t7\n");
  report.Line("RESULT", {"READY", "0.3.0.11", "0.3.0.0"});
  EXPECT_EQ(drain(r), "RESULT\tREADY\t0.3.0.11\t0.3.0.0\n");
}

}  // namespace
}  // namespace lumvik::selfupdate
