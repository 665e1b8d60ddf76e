/*
 * Tests the package readers and the set-up helpers. Each test builds a package, either with
 * MFilePackage::AppendFile or with the forge helpers, which write rows that AppendFile would
 * refuse. It then opens the same file with MFilePackGame and MFilePackage and checks that both
 * resolve names the same way. The cases covered are id-hash sizing, shared file ids, duplicate
 * rows and ASCII-only case folding. The SetupFunctions fixture restores the working directory and
 * calls af_Shutdown after each test, because af_Initialize reads the current directory into
 * process-wide state.
 */
#include "pcktool/engine/pack_game.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pcktool/engine/package.h"
#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/pack_setup.h"
#include "pcktool/engine/testing/forge.h"
#include "pcktool/engine/testing/pack_helpers.h"

namespace lumvik::engine {
namespace {

using testing::Entry;
using testing::PairRecipe;
using testing::ReadEntry;
using testing::ScratchFolder;

// Writes `count` uncompressed entries whose contents equal their own names, spread over 50
// folders. A fatal ASSERT here returns only from this helper, so the calling test goes on with
// whatever file was left.
void CreateNumbered(const std::string& pck, int count) {
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kCreateNew, false));
  char name[32];
  for (int i = 0; i < count; ++i) {
    // For example, i = 3079 gives "d29\e03079", since 3079 % 50 = 29.
    std::snprintf(name, sizeof name, "d%02d\\e%05d", i % 50, i);
    ASSERT_TRUE(p.AppendFile(name, name, static_cast<std::uint32_t>(std::strlen(name)), false));
  }
  ASSERT_TRUE(p.Close());
}

// The bucket counts come from a fixed list rather than from the requested size. A request for 2048
// gives 3079, and a reserve just one past that jumps to 6151. Keys 5 and 5 + 3079 differ by
// exactly the old bucket count; after the growth, both must still be found with their own entry
// pointers.
TEST(PackHashTable, BucketsComeFromThePrimeList) {
  PackHashTable t(2048);
  EXPECT_EQ(t.BucketCount(), 3079u);
  EXPECT_TRUE(t.Reserve(3079));
  EXPECT_EQ(t.BucketCount(), 3079u);
  ASSERT_TRUE(t.Insert(5, nullptr));
  ASSERT_TRUE(t.Insert(5 + 3079, reinterpret_cast<void*>(1)));
  EXPECT_TRUE(t.Reserve(3080));
  EXPECT_EQ(t.BucketCount(), 6151u);
  ASSERT_NE(t.Find(5 + 3079), nullptr) << "nodes move to their new buckets";
  EXPECT_EQ(t.Find(5 + 3079)->entry, reinterpret_cast<void*>(1));
  EXPECT_EQ(t.Find(5)->entry, nullptr);
  EXPECT_EQ(t.Find(6), nullptr);
  t.Clear();
  EXPECT_EQ(t.NodeCount(), 0u);
  EXPECT_EQ(t.BucketCount(), 6151u) << "never shrinks";
  // 193 rather than 131 shows that PrimeAbove picks from the list and not the next prime; the
  // largest input still maps to a value within 32 bits.
  EXPECT_EQ(PackHashTable::PrimeAbove(128), 193u);
  EXPECT_EQ(PackHashTable::PrimeAbove(4294967290u), 4294967291u);
}

// 3079 entries fit the starting table, and one more entry forces the next bucket count.
TEST(PackGame, IdHashGrowsWithTheEntryCount) {
  ScratchFolder dir;
  for (int count : {3079, 3080}) {
    std::string pck = dir / (count == 3079 ? "n3079.pck" : "n3080.pck");
    CreateNumbered(pck, count);
    MFilePackGame g;
    ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
    ASSERT_EQ(g.CollisionCount(), 0) << "the numbered names have distinct ids";
    EXPECT_EQ(g.IdHash().BucketCount(), count == 3079 ? 3079u : 6151u);
    EXPECT_EQ(ReadEntry(g, "d07\\e00007"), "d07\\e00007");
    // The upper-case name checks that game lookups fold case. Entry index 3079 exists only in the
    // 3080-entry package.
    EXPECT_EQ(ReadEntry(g, "D29\\E03079"),
              count == 3080 ? std::optional<std::string>("d29\\e03079") : std::nullopt);
  }
}

// Two different names with the same MakeFileId. Name b is stored twice, so a lookup of b has to
// walk the collision list and return the earlier of its rows.
TEST(PackGame, NamesSharingAFileIdAreBothFound) {
  auto [a, b] = testing::CollidingNames();
  ASSERT_NE(a, b);
  ASSERT_EQ(MakeFileId(a.c_str()), MakeFileId(b.c_str()));
  ScratchFolder dir;
  std::string pck = dir / "crc.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("x", "x"), Entry(a, "first"), Entry(b, "second"), Entry(b, "dup of b")};
  testing::ForgePair(pck, recipe);
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(g.CollisionCount(), 1);
  EXPECT_EQ(ReadEntry(g, a.c_str()), "first");
  EXPECT_EQ(ReadEntry(g, b.c_str()), "second") << "through the collision list, first row wins";
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(ReadEntry(p, a.c_str()), "first");
  EXPECT_EQ(ReadEntry(p, b.c_str()), "second");
}

// "X.TXT" repeats "x.txt" apart from case. Both readers must return the first row and still find
// the entry stored after the duplicate.
TEST(PackGame, FirstOccurrenceOfANameWinsInBothReaders) {
  ScratchFolder dir;
  std::string pck = dir / "dup.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("x.txt", "first x"), Entry("y.txt", "y"), Entry("X.TXT", "second x"),
                  Entry("z.txt", "z behind the duplicate")};
  testing::ForgePair(pck, recipe);
  {
    MFilePackGame g;
    ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
    EXPECT_EQ(ReadEntry(g, "x.txt"), "first x");
    EXPECT_EQ(ReadEntry(g, "z.txt"), "z behind the duplicate");
  }
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    EXPECT_EQ(ReadEntry(p, "X.txt"), "first x");
    EXPECT_EQ(ReadEntry(p, "z.txt"), "z behind the duplicate");
    EXPECT_TRUE(p.IsReachable(0));
    EXPECT_FALSE(p.IsReachable(2)) << "the later row is skipped";
    // ReplaceFile goes through the same lookup, so it rewrites row 0. Row 2 keeps its old name and
    // data.
    ASSERT_TRUE(p.ReplaceFile("x.txt", "new x", 5, false));
    ASSERT_TRUE(p.Close());
  }
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  // Close writes every row back, including the unreachable one, so the count stays at 4.
  EXPECT_EQ(g.GetFileCount(), 4) << "the duplicate row is kept as it was";
  EXPECT_EQ(ReadEntry(g, "x.txt"), "new x");
  EXPECT_STREQ(g.GetFileEntryByIndex(2)->entryName, "X.TXT");
}

// Only A-Z and a-z fold. The trail byte of the two-byte name differs only in ASCII case and
// matches; \xC0 and \xE0 differ by 0x20 but lie above 0x7F, so they stay distinct. An empty name
// has no file id, and the game reader logs that failure together with its folder prefix.
TEST(PackGame, LookupsFoldOnlyAsciiLettersAndNeedAnId) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "fold.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("Data\\\x81\x41.txt", "dbcs"), Entry("\xC0.txt", "latin"),
                  Entry("", "nameless")};
  testing::ForgePair(pck, recipe);
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "pfx", 0, false));
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "pfx", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(ReadEntry(g, "data\\\x81\x61.TXT"), "dbcs");
  EXPECT_EQ(ReadEntry(p, "data\\\x81\x61.TXT"), "dbcs");
  EXPECT_EQ(ReadEntry(g, "PFX\\Data\\\x81\x41.txt"), "dbcs") << "the folder is stripped";
  EXPECT_EQ(ReadEntry(g, "\xE0.txt"), std::nullopt);
  EXPECT_EQ(ReadEntry(p, "\xE0.txt"), std::nullopt);
  EXPECT_EQ(ReadEntry(g, "\xC0.txt"), "latin");
  EXPECT_EQ(ReadEntry(g, ""), std::nullopt);
  EXPECT_TRUE(log.Contains("failed to generate file id for [pfx\\] !")) << log.Text();
  EXPECT_EQ(ReadEntry(p, ""), std::nullopt);
}

// SetUp saves the working directory and TearDown restores it, so a test that moves elsewhere or
// sets a base directory leaves neither behind.
class SetupFunctions : public ::testing::Test {
 protected:
  void SetUp() override { GetCurrentDirectoryA(MAX_PATH, cwd_); }
  void TearDown() override {
    SetCurrentDirectoryA(cwd_);
    af_Shutdown();
  }
  char cwd_[MAX_PATH];
};

// Drive and UNC paths are kept as they are, and a leading ".\" is dropped before the join. A
// backslash-rooted name of 2 or 3 characters gives an empty result.
TEST_F(SetupFunctions, FullPathsJoinTheBaseDirectory) {
  ScratchFolder dir;
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  ASSERT_TRUE(af_Initialize());
  EXPECT_EQ(std::string(af_GetBaseDir()), dir.path());
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\x", "C:\\x"},
      {"\\\\srv\\share\\p", "\\\\srv\\share\\p"},
      {".\\a", dir.path() + "\\a"},
      {"rel\\f.pck", dir.path() + "\\rel\\f.pck"},
      {"", ""},
      {"\\a", ""},
      {"\\ab", ""},
  };
  char out[260];
  for (const auto& [in, want] : cases) {
    af_MakeFullPath(out, in);
    EXPECT_EQ(std::string(out), want) << in;
  }
  // The base, one backslash and 250 characters reach at least 260 bytes, so the output is empty
  // rather than cut short.
  af_MakeFullPath(out, std::string(250, 'n').c_str());
  EXPECT_STREQ(out, "") << "a joined path that does not fit is empty";

  // For the root folder, the stored base is "C:" and the join adds the backslash back. After
  // af_Shutdown the base is empty and the path passes through unchanged.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  ASSERT_TRUE(af_Initialize());
  EXPECT_STREQ(af_GetBaseDir(), "C:") << "one trailing backslash removed";
  af_MakeFullPath(out, "a.pck");
  EXPECT_STREQ(out, "C:\\a.pck");
  ASSERT_TRUE(af_Shutdown());
  EXPECT_STREQ(af_GetBaseDir(), "");
  af_MakeFullPath(out, "a.pck");
  EXPECT_STREQ(out, "a.pck");
}

// The folder prefix is compared without case, and "cfg" is not a prefix of "configs".
// af_ReplaceExtension cuts at the last dot anywhere in the path, even one inside a folder name.
TEST_F(SetupFunctions, RelativePathsExtensionsAndExistence) {
  char out[260];
  af_MakeRelativePath("Configs\\a.ini", "configs", out);
  EXPECT_STREQ(out, "a.ini");
  af_MakeRelativePath("cfg\\a.ini", "configs", out);
  EXPECT_STREQ(out, "cfg\\a.ini");

  const std::pair<const char*, const char*> cases[] = {
      {"C:\\g\\data.pck", "C:\\g\\data.pkx"},
      {"C:\\v1.2\\data", "C:\\v1.pkx"},  // the last dot of the whole path
      {"noext", "noext.pkx"},
  };
  for (const auto& [in, want] : cases) {
    char buffer[260];
    std::strcpy(buffer, in);
    EXPECT_TRUE(af_ReplaceExtension(buffer, sizeof buffer, ".pkx"));
    EXPECT_STREQ(buffer, want);
  }
  char small[8] = "abc.pck";
  // The name keeps 3 bytes and adds 5, and 8 >= 7, so the call fails and the buffer is left
  // untouched.
  EXPECT_FALSE(af_ReplaceExtension(small, 7, ".pkxx"));
  EXPECT_STREQ(small, "abc.pck") << "left unchanged";

  ScratchFolder dir;
  testing::WriteWholeFile(dir / "here.pck", "x");
  EXPECT_TRUE(af_FileExists((dir / "here.pck").c_str()));
  // A folder counts as existing. With nothing mounted, FindPackage finds no package.
  EXPECT_TRUE(af_FileExists(dir.path().c_str()));
  EXPECT_FALSE(af_FileExists((dir / "missing.pkx").c_str()));
  EXPECT_EQ(FindPackage("anything", true), nullptr);
}

// af_Initialize closes and detaches an attached engine log. Lines written before that stay in the
// file with CR-LF endings, and later reports go nowhere.
TEST_F(SetupFunctions, InitializeRemovesAnEngineLog) {
  ScratchFolder dir;
  auto* log = new MEngineLog();
  ASSERT_TRUE(log->Open((dir / "e.log").c_str()));
  AttachEngineLog(log);
  EngineReport("before %d", 1);
  ASSERT_TRUE(af_Initialize());
  EXPECT_EQ(EngineLog(), nullptr);
  EngineReport("after");
  std::string text = testing::ReadWholeFile(dir / "e.log");
  EXPECT_NE(text.find("] before 1\r\n"), std::string::npos) << text;  // a text stream
  EXPECT_NE(text.find("] Log file closed successfully!\r\n"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
}

}  // namespace
}  // namespace lumvik::engine
