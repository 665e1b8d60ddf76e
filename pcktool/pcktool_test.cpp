// Unit tests of the package tool's pieces that the end-to-end suites cannot steer: the progress
// throttle's clock, stage-folder exhaustion, the exact index prediction of compaction, and the
// name rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pcktool/compact.h"
#include "pcktool/engine/engine.h"
#include "pcktool/engine/testing/forge.h"
#include "pcktool/output.h"
#include "pcktool/paths.h"
#include "pcktool/tool_error.h"

namespace lumvik::pcktool {
namespace {

// Each char is widened to one wchar_t, so only ASCII text comes through unchanged.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Flushes and rewinds first, so everything the printer wrote to the temporary file is read back
// from its start.
std::string ReadAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  return out;
}

TEST(Progress, ThrottlesEachPhaseButAlwaysPrintsZeroAndTotal) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::uint64_t now = 1000;
  // The clock reads the local now, so each step below sets the time the printer sees.
  ProgressPrinter printer(out, [&] { return now; });
  printer.Print("packcheck", 0, 4);  // off: nothing
  printer.SetEnabled(true);
  struct Step {
    std::uint64_t at;
    const char* phase;
    std::uint64_t done;
  };
  // With total 4: the two 0 steps at 1000 both print as edges. Step 1 at 1100 and step 2 at 1149
  // fall within 150 of 1000 and are dropped, while step 3 at 1150 prints. packapply at 1160 prints
  // as a new phase, and packcheck 2 at 1170 prints because the phase changed back. The 4 and the 0
  // are edges.
  const Step steps[] = {{1000, "packcheck", 0}, {1000, "packcheck", 0}, {1100, "packcheck", 1},
                        {1149, "packcheck", 2}, {1150, "packcheck", 3}, {1160, "packapply", 1},
                        {1170, "packcheck", 2}, {1180, "packcheck", 4}, {1190, "packcheck", 0}};
  for (const Step& s : steps) {
    now = s.at;
    printer.Print(s.phase, s.done, 4);
  }
  EXPECT_EQ(ReadAll(out),
            "PCKPROGRESS\tpackcheck\t0\t4\n"
            "PCKPROGRESS\tpackcheck\t0\t4\n"
            "PCKPROGRESS\tpackcheck\t3\t4\n"
            "PCKPROGRESS\tpackapply\t1\t4\n"
            "PCKPROGRESS\tpackcheck\t2\t4\n"
            "PCKPROGRESS\tpackcheck\t4\t4\n"
            "PCKPROGRESS\tpackcheck\t0\t4\n");
  std::fclose(out);
}

class Compaction : public ::testing::Test {
 protected:
  // Each test starts the engine and installs the built-in pack algorithm in the registry; TearDown
  // shuts the engine down again.
  void SetUp() override {
    engine::af_Initialize();
    engine::SetPackAlgorithm(&engine::MFilePackRegistry::Instance(),
                             engine::BuiltInPackAlgorithm());
  }
  void TearDown() override { engine::af_Shutdown(); }
  engine::testing::ScratchFolder folder_;
};

TEST_F(Compaction, StageFolderNamesRunOutAfterAHundredAttempts) {
  const std::wstring pack = Wide(folder_ / "gfx.pck");
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  // Takes all hundred names the stage would try for tick 77, suffixes 0 to 99, so the constructor
  // must fail.
  for (int n = 0; n < 100; ++n)
    ASSERT_TRUE(CreateDirectoryW(
        (Wide(folder_.path()) + L"\\.lumvik-compact-" + pid + L"-77-" + std::to_wstring(n)).c_str(),
        nullptr));
  try {
    // The injected clock supplies the tick that forms the middle of the directory name.
    CompactionStage stage(pack, [] { return std::uint64_t{77}; });
    FAIL() << "a stage was made";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.error().Text(), "Cannot reserve a unique compaction directory");
  }
  // Another tick gives a fresh name; the stage and what it holds go when it is dropped.
  std::wstring dir;
  {
    CompactionStage stage(pack, [] { return std::uint64_t{78}; });
    dir = stage.directory();
    // With tick 78 nothing is taken, so the first suffix, 0, is used.
    EXPECT_EQ(dir, Wide(folder_.path()) + L"\\.lumvik-compact-" + pid + L"-78-0");
    EXPECT_EQ(stage.pck(), dir + L"\\gfx.pck");
    EXPECT_EQ(stage.pkx(), dir + L"\\gfx.pkx");
    engine::testing::WriteWholeFile(ToUtf8(stage.pck()), "x");
    engine::testing::WriteWholeFile(ToUtf8(stage.pkx()), "y");
  }
  EXPECT_EQ(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Compaction, IndexPredictionIsExact) {
  // Names whose stored form differs from what is given: a double-byte character whose second
  // byte is a backslash (乗 is 81 5C) next to a separator, upper case, long raw-record names.
  const std::string pck = folder_ / "stage.pck";
  engine::MFilePackage stage;
  ASSERT_TRUE(stage.Open(pck.c_str(), "gfx", engine::MFilePackage::kCreateNew, false));
  CompactionWriter writer(stage, "gfx");
  const std::vector<std::string> names = {
      "gfx\\a.txt", "gfx\\\x81\x5C\\b.txt", "gfx\\\x81\x5C" "c.txt", "GFX\\Upper\\D.DDS",
      "gfx\\" + std::string(200, 'q') + "\\" + std::string(40, 'r'), "gfx\\e"};
  std::string bytes = "stored bytes";
  for (const std::string& name : names) {
    // The stored name is the full name without its first four bytes, "gfx\\" or "GFX\\".
    writer.AddCompactedEntry(name, name.substr(4), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size()),
                             static_cast<std::uint32_t>(bytes.size()));
    // The writer's running index size is compared after every add, not just at the end.
    EXPECT_EQ(writer.indexBytes(), stage.GetIndexBytes()) << name;
    // Doubling the data each time gives every entry a different size.
    bytes += bytes;
  }
  // The file must be exactly the data end plus the predicted index plus the fixed tail, so the
  // prediction must match what Close writes.
  std::uint64_t expected = stage.GetDataEnd() + writer.indexBytes() + engine::kPackTailBytes;
  ASSERT_TRUE(stage.Close());
  EXPECT_EQ(static_cast<std::uint64_t>(engine::testing::FileSizeOf(pck)), expected);
}

TEST_F(Compaction, RefusesDuplicateKeysAndBadStoredNames) {
  const std::string pck = folder_ / "stage.pck";
  engine::MFilePackage stage;
  ASSERT_TRUE(stage.Open(pck.c_str(), "gfx", engine::MFilePackage::kCreateNew, false));
  CompactionWriter writer(stage, "gfx");
  const std::uint8_t byte = 'x';
  // The one add that succeeds; every later attempt must leave the list at this single entry.
  writer.AddCompactedEntry("gfx\\a\\b", "a\\b", &byte, 1, 1);
  auto message = [&](const std::string& name, const std::string& stored) {
    try {
      writer.AddCompactedEntry(name, stored, &byte, 1, 1);
    } catch (const ToolError& e) {
      return e.error().Text();
    }
    return std::string("added");
  };
  // Upper case, a forward slash and a doubled backslash all fold to the key of "gfx\\a\\b", so
  // this counts as a duplicate.
  EXPECT_EQ(message("GFX/A\\\\B", "a\\b"), "Duplicate or oversized entry during compaction");
  // 255 bytes after "gfx\\" make a 259-byte name, one over the 258-byte limit, and it shares the
  // duplicate message.
  EXPECT_EQ(message("gfx\\" + std::string(255, 'n'), "n"),
            "Duplicate or oversized entry during compaction");
  EXPECT_EQ(message("gfx\\c", ""), "Invalid stored name during compaction");
  // A name below the existing entry "gfx\\a\\b" gets the copy message.
  EXPECT_EQ(message("gfx\\a\\b\\c", "a\\b\\c"), "Cannot copy an entry into the compacted stage");
  EXPECT_EQ(writer.entries().size(), 1u);
  stage.Close();
}

TEST(Names, EntryKeysFoldWhatTheEntryTreeCannotTellApart) {
  EXPECT_EQ(MakeEntryKey("GFX/Textures\\\\Stone.DDS"), "gfx\\textures\\stone.dds");
  // The trail byte equal to a backslash acts as a separator, so both spellings reach the same key.
  EXPECT_EQ(MakeEntryKey("gfx\\\x81\x5C\\b"), MakeEntryKey("gfx\\\x81\x5C" "b"));
  EXPECT_EQ(MakeEntryKey("gfx\\\x81Z"), "gfx\\\x81z");  // folded inside a double-byte character
  // Leading and trailing separators vanish.
  EXPECT_EQ(MakeEntryKey("\\a\\"), "a");
}

TEST(Names, CodePageConversionIsExactOrNothing) {
  EXPECT_EQ(ToCodePage(L"\u00e9\u6570", 936), "\xa8\xa6\xca\xfd");
  EXPECT_EQ(ToCodePage(L"\u00e7.dds", 936), "");   // no best-fit "c"
  EXPECT_EQ(ToCodePage(L"a\xd800", 936), "");       // a lone surrogate
  EXPECT_EQ(ToCodePage(L"a\xd800", CP_UTF8), "");
  EXPECT_EQ(ToCodePage(L"\u00e7", CP_UTF8), "\xc3\xa7");
  EXPECT_EQ(ToUtf8(L"a\xd800"), "[unrepresentable path]");
  // Forward slashes in the relative part come out as backslashes in the code page 936 form.
  EXPECT_EQ(MakePckEntryName(L"gfx", L"x/\u00e9.txt"), "gfx\\x\\\xa8\xa6.txt");
}

}  // namespace
}  // namespace lumvik::pcktool
