// Both readers against pairs no writer makes: each must refuse the pair with its report, at once,
// without a crash and without changing a byte of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/pack_game.h"
#include "pcktool/engine/package.h"
#include "pcktool/engine/testing/forge.h"
#include "pcktool/engine/testing/pack_helpers.h"
#include "pcktool/engine/zlib_buffers.h"

namespace lumvik::engine {
namespace {

using testing::Entry;
using testing::PairRecipe;
using testing::ScratchFolder;

// Deflates into a buffer 64 bytes larger than the input, so incompressible text still fits; n goes
// in as the buffer size and comes back as the stream length, which then trims the string.
std::string Zlib(const std::string& bytes) {
  std::string out(bytes.size() + 64, '\0');
  std::uint32_t n = static_cast<std::uint32_t>(out.size());
  DeflateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), out.data(), &n);
  out.resize(n);
  return out;
}

// One forged fault: a label for failure messages, a change applied to a valid two-entry recipe,
// and the text both readers must log.
struct CorruptCase {
  const char* what;
  std::function<void(PairRecipe&)> change;
  const char* report;  // after "<class>::Open(), "; empty: no report at all
};

// The valid base every case starts from: a five-byte entry at the top level and a 600-byte one
// inside a folder, so faults can be aimed at either the first or the second index record.
PairRecipe TwoEntries() {
  PairRecipe recipe;
  recipe.entries = {Entry("a.txt", "alpha"), Entry("b\\c.txt", testing::Prose(600), true)};
  return recipe;
}

// Each case alters one property of the base recipe, so a refusal can only come from that
// alteration; the expected texts are matched after the reader's class prefix.
const CorruptCase kCases[] = {
    {"tail version", [](PairRecipe& s) { s.tailVersion = 0x20003; }, "Incorrect version"},
    {"title text", [](PairRecipe& s) { s.dropTitle = true; }, ""},
    {"encrypt flag", [](PairRecipe& s) { s.encrypt = true; }, "wrong encrypt flag"},
    {"guard bytes", [](PairRecipe& s) { s.badGuard = true; }, "GuardBytes corrupted"},
    {"check word", [](PairRecipe& s) { s.entries[1].badCheckWord = true; }, "Check Byte Error!"},
    {"record not zlib",
     [](PairRecipe& s) {
       // Ten plain digits are no zlib stream, so inflating the index record fails.
       s.entries[0].record = testing::ForgeEntry::Record::kCustom;
       s.entries[0].customData = "0123456789";
     },
     "decode file entry fail!"},
    {"record inflates to 275 bytes",
     [](PairRecipe& s) {
       // The raw index record is 276 bytes, so streams that inflate to 275 and, below, 277 bytes
       // are both refused: the length must match exactly, not merely fit.
       s.entries[0].record = testing::ForgeEntry::Record::kCustom;
       s.entries[0].customData = Zlib(std::string(275, 'r'));
     },
     "decode file entry fail!"},
    {"record inflates to 277 bytes",
     [](PairRecipe& s) {
       s.entries[0].record = testing::ForgeEntry::Record::kCustom;
       s.entries[0].customData = Zlib(std::string(277, 'r'));
     },
     "decode file entry fail!"},
    {"entry count bomb", [](PairRecipe& s) { s.entryCount = 0xFFFFFFFF; }, "Index is out of range"},
    {"one entry too many", [](PairRecipe& s) { s.entryCount = 3; }, "Index is out of range"},
    {"record length bomb", [](PairRecipe& s) { s.entries[0].recordLength = 0x7FFFFFF0; },
     "Index is out of range"},
    {"negative record length", [](PairRecipe& s) { s.entries[1].recordLength = 0xFFFFFFF0; },
     "Index is out of range"},
    {"name without NUL", [](PairRecipe& s) { s.entries[1].unterminatedName = true; },
     "Bad file entry name"},
    {"index inside the size header", [](PairRecipe& s) { s.indexPosition = 4; },
     "Index is out of range"},
    {"index behind the tail", [](PairRecipe& s) { s.indexPosition = 0x7FFFFFFF; },
     "Index is out of range"},
    {"logical size past the file", [](PairRecipe& s) { s.logicalSize = 100000; },
     "Package is shorter than its logical size"},
    {"truncated pair", [](PairRecipe& s) { s.cutPhysical = 1; },
     "Package is shorter than its logical size"},
    {"logical size at the split with a short .pck",
     [](PairRecipe& s) { s.logicalSize = kPackSplitBoundary; },
     "Package is shorter than its logical size"},
    {"logical size past the split without a .pkx",
     [](PairRecipe& s) { s.logicalSize = kPackSplitBoundary + 1000; }, "Can not open file ["},
};

// Per case: a fresh folder and log, the forged pair opened by the read-write and then the
// read-only reader, the log searched for both prefixed reports, and the file compared byte for
// byte with its state before opening.
TEST(CorruptPair, EachFixtureIsRefusedWithItsReport) {
  for (const CorruptCase& c : kCases) {
    ScratchFolder dir;
    testing::LogCapture log(dir);
    std::string pck = dir / "bad.pck";
    PairRecipe recipe = TwoEntries();
    c.change(recipe);
    testing::ForgePair(pck, recipe);
    std::string before = testing::ReadWholeFile(pck);

    MFilePackage p;
    EXPECT_FALSE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false)) << c.what;
    EXPECT_FALSE(p.IsOpen()) << c.what;
    // Close on a package that never opened still reports success.
    EXPECT_TRUE(p.Close());
    MFilePackGame g;
    EXPECT_FALSE(g.Open(pck.c_str(), "x", 0, false)) << c.what;
    EXPECT_FALSE(g.IsOpen()) << c.what;

    std::string text = log.Text();
    // An empty report (the dropped title) means the refusal writes nothing, so the whole log must
    // stay empty.
    if (*c.report) {
      EXPECT_NE(text.find(std::string("MFilePackage::Open(), ") + c.report), std::string::npos)
          << c.what << "\n"
          << text;
      EXPECT_NE(text.find(std::string("MFilePackGame::Open(), ") + c.report), std::string::npos)
          << c.what << "\n"
          << text;
    } else {
      EXPECT_EQ(text, "") << c.what;
    }
    EXPECT_EQ(testing::ReadWholeFile(pck), before) << c.what;
    // A refused open must not leave a .pkx behind, not even for the cases whose logical size
    // points at or past the split.
    EXPECT_FALSE(testing::PathExists(testing::PkxPathOf(pck))) << c.what << ": no .pkx made";
  }
}

TEST(CorruptPair, TooShortPairs) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "short.pck";
  // Zero, 11 and 279 bytes, the last one under the 280 bytes engine.h counts beyond data and
  // index; the report carries the actual file size as its offset.
  for (std::size_t size : {std::size_t{0}, std::size_t{11}, std::size_t{279}}) {
    testing::WriteWholeFile(pck, std::string(size, '\0'));
    MFilePackage p;
    EXPECT_FALSE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false)) << size;
    EXPECT_TRUE(log.Contains("Package is too short [" + pck + "], offset=" + std::to_string(size)))
        << log.Text();
    MFilePackGame g;
    EXPECT_FALSE(g.Open(pck.c_str(), "x", 0, false)) << size;
  }
  MFilePackGame g;
  // Besides short files: a missing file, an open mode each reader does not know (the read-only one
  // takes only 0, the read-write one 0 or 1), and creation inside a folder that does not exist.
  EXPECT_FALSE(g.Open((dir / "missing.pck").c_str(), "x", 0, false));
  EXPECT_TRUE(log.Contains("MFilePackGame::Open(), Can not open file ["));
  EXPECT_FALSE(g.Open((dir / "missing.pck").c_str(), "x", 1, false));
  EXPECT_TRUE(log.Contains("MFilePackGame::Open(), Unknown open mode [1]!"));
  MFilePackage p;
  EXPECT_FALSE(p.Open((dir / "missing.pck").c_str(), "", 2, false));
  EXPECT_TRUE(log.Contains("MFilePackage::Open(), Unknown open mode [2]!"));
  EXPECT_FALSE(
      p.Open((dir / "no\\such\\folder.pck").c_str(), "", MFilePackage::kCreateNew, false));
  EXPECT_TRUE(log.Contains("MFilePackage::Open(), Can not create file ["));
}

// A size header needs both of its tags; with one wrong the pair still opens, read as having no
// size header, so its data is taken to end where the index begins.
TEST(CorruptPair, SizeHeaderWithOneTagIsNoSizeHeader) {
  ScratchFolder dir;
  std::string pck = dir / "onetag.pck";
  PairRecipe recipe = TwoEntries();
  recipe.oneTagWrong = true;
  auto forged = testing::ForgePair(pck, recipe);
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_FALSE(p.HasSizeHeader());
  EXPECT_EQ(p.GetDataEnd(), forged.indexPosition) << "data end = index position";
  EXPECT_EQ(testing::ReadEntry(p, "a.txt"), "alpha");
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(testing::ReadEntry(g, "b\\c.txt"), testing::Prose(600));
}

// Entries whose offset or length lie beyond the pair are accepted at open and fail only when
// touched, while the other entries stay readable.
TEST(CorruptPair, EntriesPointingPastTheEndFailOnlyTheirRead) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "far.pck";
  PairRecipe recipe = TwoEntries();
  recipe.entries.push_back(Entry("far", "far away"));
  recipe.entries.back().offset = 0x10000000;
  recipe.entries.push_back(Entry("huge", "huge"));
  recipe.entries.back().entryLength = recipe.entries.back().compressedLength = 0x90000000;
  testing::ForgePair(pck, recipe);

  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(testing::ReadEntry(p, "far"), std::nullopt);
  EXPECT_TRUE(log.Contains("MFilePackage::ReadFile(), Entry lies outside the package [far]"));
  MFilePackage::FILEENTRY e;
  // The read-write reader checks lengths at lookup and zeroes one it rejects, logging the entry
  // name; the read-only reader keeps the stored value and fails at the read instead.
  ASSERT_TRUE(p.GetFileEntry("huge", &e));
  EXPECT_EQ(e.entryLength, 0u) << "a stored length past the split reads as empty";
  EXPECT_TRUE(log.Contains("CheckFileEntryValid, file entry [huge]'s length is not correct!"));
  EXPECT_EQ(testing::ReadEntry(p, "a.txt"), "alpha");

  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(testing::ReadEntry(g, "far"), std::nullopt);
  const MFilePackGame::FILEENTRY* huge = g.GetFileEntry("huge");
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->entryLength, 0x90000000u) << "the read-only reader keeps the stored lengths";
  std::uint32_t length = 16;
  // The read must fail on the 0x90000000 stored lengths even though the caller's length is only
  // 16.
  EXPECT_FALSE(g.ReadCompressedFile(huge, nullptr, &length));
  EXPECT_EQ(testing::ReadEntry(g, "b\\c.txt"), testing::Prose(600));
}

}  // namespace
}  // namespace lumvik::engine
