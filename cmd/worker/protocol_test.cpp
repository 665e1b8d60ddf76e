/*
 * Checks field cleaning and cutting, exact PROGRESS and other line texts, the sticky first write
 * error, and the longest possible line sizes. RecordingOutput records each successful write and
 * counts each refused one.
 */
#include "cmd/worker/protocol.h"

#include <gtest/gtest.h>

namespace lumvik::worker {
namespace {

class RecordingOutput : public LineOutput {
 public:
  std::vector<std::string> writes;
  int failAfter = -1;  // fail every write once this many succeeded
  // failedCalls counts attempts past the threshold, so a test can prove no write is retried.
  Error Write(std::string_view bytes) override {
    if (failAfter >= 0 && static_cast<int>(writes.size()) >= failAfter) {
      ++failedCalls;
      return Error::New("pipe closed");
    }
    writes.emplace_back(bytes);
    return Error();
  }
  int failedCalls = 0;
};

const std::string kEllipsis = "\xE2\x80\xA6";

// Tab, CR and LF each become one blank. A run of two invalid bytes becomes a single U+FFFD.
TEST(Field, Cleaning) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\tb\r\nc", "a b  c"},
      {std::string("x\x00y\x7F", 4), "x y "},
      {"\xFF\xFE" "A", "\xEF\xBF\xBD" "A"},
      {"C1 \xC2\x85 kept", "C1 \xC2\x85 kept"},
      {std::string(8192, 'a'), std::string(8192, 'a')},
      {std::string(8193, 'a'), std::string(8192, 'a') + kEllipsis},
      // the 8,192nd byte starts a two-byte character: 8,191 bytes stay
      {std::string(8191, 'a') + "\xC3\xA7" + "zz", std::string(8191, 'a') + kEllipsis},
      // a three-byte character ending exactly at 8,192 stays whole
      {std::string(8189, 'a') + "\xE2\x80\xA6" + "z", std::string(8189, 'a') + kEllipsis + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.in), c.want) << c.in.substr(0, 20);
}

TEST(Protocol, LinesAndFieldCounts) {
  RecordingOutput out;
  Protocol p(out);
  release::Progress r;
  r.Phase = "checking";
  r.File = "a.bin";
  r.DoneBytes = -1;
  ASSERT_FALSE(p.progress(r));
  r.File.clear();
  r.Message = "x";
  ASSERT_FALSE(p.progress(r));
  r.File = "a.bin";
  ASSERT_FALSE(p.progress(r));
  ASSERT_FALSE(p.line("CHECK", {"1.2.3.4", ""}));
  ASSERT_FALSE(p.line("ERROR", {"um\ndois\tfim"}));
  ASSERT_EQ(out.writes.size(), 5u);
  // DoneBytes prints signed, and the empty Unit leaves an empty field between two TABs.
  EXPECT_EQ(out.writes[0], "PROGRESS\tchecking\t-1\t0\ta.bin\t0\t0\t\t0\t0\n");
  EXPECT_EQ(out.writes[1], "PROGRESS\tchecking\t-1\t0\tx\t0\t0\t\t0\t0\n");
  EXPECT_EQ(out.writes[2], "PROGRESS\tchecking\t-1\t0\ta.bin: x\t0\t0\t\t0\t0\n");
  // An empty last field still gets its TAB, so the field count stays fixed.
  EXPECT_EQ(out.writes[3], "CHECK\t1.2.3.4\t\n");
  EXPECT_EQ(out.writes[4], "ERROR\tum dois fim\n");
}

TEST(Protocol, FirstWriteErrorSticks) {
  RecordingOutput out;
  out.failAfter = 1;
  Protocol p(out);
  // failAfter = 1: the first write succeeds, the second fails, and the third returns that same
  // error without calling Write.
  EXPECT_FALSE(p.line("DONE", {"1"}));
  Error first = p.line("DONE", {"2"});
  ASSERT_TRUE(first);
  Error again = p.line("ERROR", {"3"});
  EXPECT_TRUE(again.Is(first));
  EXPECT_EQ(out.failedCalls, 1) << "no write is attempted after the first failure";
}

TEST(Protocol, MaximumLineLengths) {
  RecordingOutput out;
  Protocol p(out);
  std::string big(20000, 'x');
  p.line("ERROR", {big});
  p.line("DONE", {big});
  p.line("CHECK", {big, big});
  release::Progress r;
  r.Phase = big;
  r.File = big;
  r.Message = big;
  r.Unit = big;
  r.DoneBytes = r.TotalBytes = r.DownloadedBytes = r.BytesPerSecond = r.OverallDone =
      r.OverallTotal = INT64_MIN;
  p.progress(r);
  // ERROR: 5 + TAB + 8195 + LF = 8202. CHECK: 5 + 2 × (1 + 8195) + 1 = 16398. PROGRESS: 8 + three
  // cut fields of 8195 + six 20-byte INT64_MIN numbers + 9 TABs + LF = 24723.
  EXPECT_EQ(out.writes[0].size(), 8202u);
  EXPECT_EQ(out.writes[1].size(), 8201u);
  EXPECT_EQ(out.writes[2].size(), 16398u);
  EXPECT_EQ(out.writes[3].size(), 24723u);
}

}  // namespace
}  // namespace lumvik::worker
