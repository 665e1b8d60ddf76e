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

}  // namespace
}  // namespace lumvik::launcher
