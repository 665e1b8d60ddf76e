/*
 * Tests of MSplitPackFile built on sparse files sized near the split boundary, so a pair reaching
 * it costs almost no disk. They check where written bytes land on each side of the boundary, when
 * the .pkx is opened, created or deleted, how Seek clamps and Tell narrows, and that a refused
 * write comes back as a short count with a line in the engine log. Results are checked from
 * outside the class with the forge helpers, which read both files directly.
 */
#include "pcktool/engine/split_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/testing/forge.h"

namespace lumvik::engine {
namespace {

using testing::FileSizeOf;
using testing::PathExists;
using testing::ScratchFolder;

// Offsets in these tests are written relative to the boundary, such as B - 10 or B + 4.
constexpr std::int64_t B = kPackSplitBoundary;

// A .pck of B - 10 bytes with 10 bytes written at its end reaches exactly B, so the .pkx is still
// not needed. The next 4 bytes start at B, which opens the .pkx and puts them at its offset 0,
// leaving the position at B + 4.
TEST(SplitPackFile, WriteEndingAtTheBoundaryLeavesThePkxForTheNextWrite) {
  ScratchFolder dir;
  std::string pck = dir / "a.pck";
  testing::MakeSparseFile(pck, B - 10);
  MSplitPackFile f;
  ASSERT_TRUE(f.Open(pck.c_str(), "r+b"));
  EXPECT_EQ(f.PckSize(), B - 10);
  f.Seek(B - 10, SEEK_SET);
  EXPECT_EQ(f.Write("0123456789", 1, 10), 10u);
  EXPECT_FALSE(f.HasCompanion());
  EXPECT_FALSE(PathExists(testing::PkxPathOf(pck)));
  EXPECT_EQ(f.Write("wxyz", 1, 4), 4u);
  EXPECT_TRUE(f.HasCompanion());
  EXPECT_EQ(f.Position(), B + 4);
  f.Close();
  EXPECT_EQ(FileSizeOf(pck), B);
  EXPECT_EQ(testing::ReadWholeFile(testing::PkxPathOf(pck)), "wxyz");
}

// Ten bytes written from B - 5 split 5 and 5: "ABCDE" ends the .pck at exactly B and "FGHIJ"
// becomes the whole .pkx. The same split is checked for both a read-write and a truncating open.
TEST(SplitPackFile, WriteAcrossTheBoundarySplitsItsBytes) {
  for (const char* mode : {"r+b", "wb"}) {
    ScratchFolder dir;
    std::string pck = dir / "b.pck";
    testing::MakeSparseFile(pck, B - 5);
    MSplitPackFile f;
    ASSERT_TRUE(f.Open(pck.c_str(), mode)) << mode;
    f.Seek(B - 5, SEEK_SET);
    ASSERT_EQ(f.Write("ABCDEFGHIJ", 1, 10), 10u) << mode;
    EXPECT_EQ(f.PckSize(), B);
    EXPECT_EQ(f.PkxSize(), 5);
    f.Close();
    EXPECT_EQ(testing::ReadLogical(pck, B - 5, 10), "ABCDEFGHIJ") << mode;
    EXPECT_EQ(testing::ReadWholeFile(testing::PkxPathOf(pck)), "FGHIJ") << mode;

    // Reading back needs OpenCompanion with the pair's logical size B + 5, since Open alone leaves
    // the .pkx closed.
    ASSERT_TRUE(f.Open(pck.c_str(), "rb"));
    ASSERT_TRUE(f.OpenCompanion(B + 5));
    char back[11] = {};
    f.Seek(B - 5, SEEK_SET);
    EXPECT_EQ(f.Read(back, 1, 10), 10u);
    EXPECT_STREQ(back, "ABCDEFGHIJ");
    EXPECT_EQ(f.Read(back, 1, 10), 0u) << "at the end: nothing, at once";
  }
}

// The pair here spans B + 8 bytes. SEEK_END + 100 clamps to B + 8, SEEK_CUR - 3 lands on the last
// three bytes "678", and SEEK_SET - 100 clamps to 0.
TEST(SplitPackFile, SeekClampsToThePairAndTellKeepsTheLowBits) {
  ScratchFolder dir;
  std::string pck = dir / "c.pck";
  testing::MakeSparseFile(pck, B);
  testing::WriteWholeFile(testing::PkxPathOf(pck), "12345678");
  MSplitPackFile f;
  ASSERT_TRUE(f.Open(pck.c_str(), "r+b"));
  ASSERT_TRUE(f.OpenCompanion(B + 8));
  EXPECT_EQ(f.PkxSize(), 8);
  f.Seek(100, SEEK_END);
  EXPECT_EQ(f.Position(), B + 8);
  f.Seek(-3, SEEK_CUR);
  char c[4] = {};
  EXPECT_EQ(f.Read(c, 1, 3), 3u);
  EXPECT_STREQ(c, "678");
  f.Seek(-100, SEEK_SET);
  EXPECT_EQ(f.Position(), 0);
  f.Seek(B + 2, SEEK_SET);
  // Tell returns Position cast to 32 bits, while Position keeps the full 64-bit value.
  EXPECT_EQ(f.Tell(), static_cast<std::uint32_t>(B + 2));
}

// A one-byte .pck is used to check OpenCompanion in turn below the boundary, in read-only mode,
// and in read-write mode.
TEST(SplitPackFile, OpenCompanionRules) {
  ScratchFolder dir;
  std::string pck = dir / "d.pck";
  testing::WriteWholeFile(pck, "x");
  MSplitPackFile f;
  ASSERT_TRUE(f.Open(pck.c_str(), "rb"));
  EXPECT_TRUE(f.OpenCompanion(B - 1)) << "below the boundary nothing is needed";
  EXPECT_FALSE(f.HasCompanion());
  EXPECT_FALSE(f.OpenCompanion(B)) << "read-only never creates one";
  ASSERT_TRUE(f.Open(pck.c_str(), "r+b"));
  EXPECT_TRUE(f.OpenCompanion(B)) << "created although no logical byte lies in it yet";
  EXPECT_TRUE(PathExists(testing::PkxPathOf(pck)));
  EXPECT_EQ(f.PkxSize(), 0);
  char buffer[16];
  f.Seek(B, SEEK_SET);
  // At B the read falls wholly in the empty .pkx, so it returns 0 bytes. From 0 it stops after the
  // one byte the .pck holds.
  EXPECT_EQ(f.Read(buffer, 1, sizeof buffer), 0u) << "an empty .pkx ends the read at once";
  f.Seek(0, SEEK_SET);
  EXPECT_EQ(f.Read(buffer, 1, sizeof buffer), 1u) << "a short .pck too";
}

// Cutting to B + 3 leaves 3 bytes in the .pkx. Cutting to exactly B counts as at or below the
// boundary, so the .pkx is closed and deleted. A later cut to 1000 then shortens the .pck alone.
TEST(SplitPackFile, TruncateAtOrBelowTheBoundaryDeletesThePkx) {
  ScratchFolder dir;
  std::string pck = dir / "e.pck";
  testing::MakeSparseFile(pck, B);
  testing::WriteWholeFile(testing::PkxPathOf(pck), std::string(100, 'k'));
  MSplitPackFile f;
  ASSERT_TRUE(f.Open(pck.c_str(), "r+b"));
  ASSERT_TRUE(f.OpenCompanion(B + 100));
  EXPECT_TRUE(f.Truncate(B + 3));
  EXPECT_EQ(f.PkxSize(), 3);
  EXPECT_EQ(FileSizeOf(testing::PkxPathOf(pck)), 3);
  EXPECT_TRUE(f.Truncate(B));
  EXPECT_FALSE(f.HasCompanion());
  EXPECT_FALSE(PathExists(testing::PkxPathOf(pck)));
  EXPECT_EQ(f.PckSize(), B);
  EXPECT_TRUE(f.Truncate(1000));
  f.Close();
  EXPECT_EQ(FileSizeOf(pck), 1000);
}

// A write on a stream opened "rb" fails on every try. The caller sees 0 bytes, the log line gives
// the size and offset, and the file keeps its content.
TEST(SplitPackFile, StreamErrorsAreRetriedBrieflyThenReported) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "f.pck";
  testing::WriteWholeFile(pck, "abc");
  MSplitPackFile f;
  ASSERT_TRUE(f.Open(pck.c_str(), "rb"));
  EXPECT_EQ(f.Write("xyz", 1, 3), 0u) << "a read-only stream refuses every write";
  EXPECT_TRUE(log.Contains("Write ERROR: SIZE:3, OFFSET:0, TRY_WRITE:")) << log.Text();
  f.Close();
  EXPECT_EQ(testing::ReadWholeFile(pck), "abc");
}

}  // namespace
}  // namespace lumvik::engine
