#include "launcher/core/output_lines.h"

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

using Lines = std::vector<std::string>;

TEST(OutputLineSplitter, LinesAcrossReadsKeepTheirCarriageReturn) {
  OutputLineSplitter s;
  EXPECT_EQ(s.Feed("PROGRESS\ta"), Lines{});
  EXPECT_EQ(s.Feed("b\r\nDONE\t1\n\nERR"), (Lines{"PROGRESS\tab\r", "DONE\t1", ""}));
  EXPECT_EQ(s.Pending(), "ERR");  // a partial last line is never handed out
}

TEST(OutputLineSplitter, OverlongLineIsCutAndItsTailArrivesAlone) {
  OutputLineSplitter s;
  std::string line(70000, 'x');
  line += "\n";
  Lines got;
  for (std::size_t at = 0; at < line.size(); at += 4096) {
    for (auto& l : s.Feed(std::string_view(line).substr(at, 4096))) got.push_back(l);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_LT(got[0].size(), 70000u - kMaxPendingLineBytes + 4096);
  EXPECT_GT(got[0].size(), 0u);
  EXPECT_EQ(got[0], std::string(got[0].size(), 'x'));
  EXPECT_TRUE(s.Pending().empty());
}

TEST(LineGatherDelay, SlowWorkersGatherAndFastOnesAreNeverHeldUp) {
  using std::chrono::milliseconds;
  struct Row {
    std::size_t got;
    milliseconds since;
    milliseconds delay;
  } rows[] = {
      {100, milliseconds(13), milliseconds(100)},  // a line every 13 ms: the longest gather
      {100, milliseconds(5000), milliseconds(100)},  // the first line after a quiet while
      {1024, milliseconds(20), milliseconds(20)},  // 50 KB/s: a quarter of the buffer in 20 ms
      {512, milliseconds(2), milliseconds(4)},
      {2048, milliseconds(1), milliseconds(0)},  // under a millisecond: read on
      {4096, milliseconds(100), milliseconds(0)},  // a full read: more is waiting
      {0, milliseconds(100), milliseconds(0)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LineGatherDelay(r.got, 4096, r.since), r.delay) << r.got << " bytes in " << r.since.count();
  }
}

}  // namespace
}  // namespace lumvik::launcher
