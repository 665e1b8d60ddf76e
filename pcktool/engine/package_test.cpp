/*
 * Exercises MFilePackage end to end, on pairs it creates and on pairs the forge helpers build byte
 * by byte, and checks most results again through MFilePackGame, the game-side reader. Each test
 * works in its own ScratchFolder, and many capture the log to match the exact message a refusal
 * writes. The tests cover name folding and folder stripping, the entry tree's refusals, read
 * buffer limits, encryption, headerless and old-version pairs, writes across the split into the
 * .pkx, short writes, the 32-bit offset ceiling and truncation while a pair is open. Sizes are
 * checked against GetDataEnd and GetIndexBytes, which predict what Close will write.
 */
#include "pcktool/engine/package.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "pcktool/engine/zlib_buffers.h"

#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/pack_game.h"
#include "pcktool/engine/testing/forge.h"
#include "pcktool/engine/testing/pack_helpers.h"

namespace lumvik::engine {
namespace {

using testing::Entry;
using testing::FileSizeOf;
using testing::PairRecipe;
using testing::Noise;
using testing::Prose;
using testing::ReadEntry;
using testing::ScratchFolder;

// Reads the first 12 logical bytes and returns the word at offset 4, the logical size a size
// header records; callers compare it with the real length of the pair.
std::uint32_t StoredLogicalSize(const std::string& pck) {
  std::string head = testing::ReadLogical(pck, 0, 12);
  return GetU32(reinterpret_cast<const std::uint8_t*>(head.data()) + 4);
}

// Returns the 32-bit word that starts fromEnd bytes before logicalSize; with fromEnd 4 that is the
// pair's last word, which the split and version tests expect to hold a format version.
std::uint32_t TailWord(const std::string& pck, std::uint64_t logicalSize, int fromEnd) {
  std::string w = testing::ReadLogical(pck, logicalSize - fromEnd, 4);
  return GetU32(reinterpret_cast<const std::uint8_t*>(w.data()));
}

// Writes four entries into a new pair, reads them back both before and after reopening, replaces
// one entry twice, and then checks the result through the game reader.
TEST(FilePackage, RoundTripThroughBothReaders) {
  ScratchFolder dir;
  std::string pck = dir / "round.pck";
  // Prose compresses and Noise does not, so a1 to a3 take the compressed path while b ends up
  // stored raw.
  const std::string a1 = Prose(10000), a2 = Prose(7000) + "v2", a3 = Prose(9000) + "v3";
  const std::string b = Noise(5000), d = "plain bytes";
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "gfx", MFilePackage::kCreateNew, false));
    ASSERT_TRUE(
        p.AppendFile("gfx\\ui\\a.txt", a1.data(), static_cast<std::uint32_t>(a1.size()), true));
    ASSERT_TRUE(p.AppendFile("GFX/ui/b.bin", b.data(), static_cast<std::uint32_t>(b.size()), true));
    // A zero-length entry must store no bytes at all, checked below as entryLength and
    // compressedLength both 0.
    ASSERT_TRUE(p.AppendFile("gfx\\empty", "", 0, true));
    ASSERT_TRUE(p.AppendFile("c\\d.txt", d.data(), static_cast<std::uint32_t>(d.size()), false));
    EXPECT_EQ(ReadEntry(p, "ui\\a.txt"), a1) << "a new pair reads back before it is closed";
    MFilePackage::FILEENTRY e;
    ASSERT_TRUE(p.GetFileEntry("ui/b.bin", &e));
    EXPECT_EQ(e.compressedLength, e.entryLength) << "noise is stored raw";
    ASSERT_TRUE(p.GetFileEntry("empty", &e));
    EXPECT_EQ(e.entryLength, 0u);
    EXPECT_EQ(e.compressedLength, 0u);
    EXPECT_STREQ(p.GetFileEntryByIndex(1)->entryName, "ui\\b.bin") << "stored without the folder";
    std::uint64_t records = 0;
    // Summing IndexRecordSize over every row must equal GetIndexBytes, so the size Close produces
    // is known in advance: data end plus index bytes plus the fixed tail.
    for (int i = 0; i < p.GetFileCount(); ++i)
      records += IndexRecordSize(*p.GetFileEntryByIndex(i));
    EXPECT_EQ(records, p.GetIndexBytes()) << "each record's size is known before Close";
    std::uint64_t expected = p.GetDataEnd() + p.GetIndexBytes() + kPackTailBytes;
    ASSERT_TRUE(p.Close());
    EXPECT_EQ(static_cast<std::uint64_t>(FileSizeOf(pck)), expected);
  }
  // Close wrote a size header, and its logical size equals the file length because the pair stays
  // below the split.
  EXPECT_EQ(StoredLogicalSize(pck), FileSizeOf(pck));
  std::uint64_t firstSize = static_cast<std::uint64_t>(FileSizeOf(pck));
  std::uint32_t a2Stored = 0, a3Stored = 0;
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "gfx", MFilePackage::kOpenExisting, false));
    EXPECT_EQ(p.GetFileCount(), 4);
    EXPECT_EQ(ReadEntry(p, "gfx\\ui\\a.txt"), a1);
    EXPECT_EQ(ReadEntry(p, "ui\\b.bin"), b);
    EXPECT_EQ(ReadEntry(p, "empty"), "");
    EXPECT_EQ(ReadEntry(p, "c\\d.txt"), d);
    std::uint32_t dataEnd = p.GetDataEnd();
    // The new data end is the old file size: with a size header the old index and tail stay in
    // place as dead bytes, and new bytes follow them.
    EXPECT_EQ(dataEnd, firstSize) << "with a size header new bytes go behind the old tail";
    ASSERT_TRUE(p.ReplaceFile("ui\\a.txt", a2.data(), static_cast<std::uint32_t>(a2.size()), true));
    // Each replace appends its stored bytes, so the growth of GetDataEnd between calls gives each
    // copy's stored length.
    a2Stored = p.GetDataEnd() - dataEnd;
    ASSERT_TRUE(p.ReplaceFile("ui\\a.txt", a3.data(), static_cast<std::uint32_t>(a3.size()), true));
    a3Stored = p.GetDataEnd() - dataEnd - a2Stored;
    // Replacing rewrites the existing row, so the count stays at 4.
    EXPECT_EQ(p.GetFileCount(), 4);
    EXPECT_EQ(ReadEntry(p, "ui\\a.txt"), a3);
    ASSERT_TRUE(p.Close());
  }
  std::uint64_t secondSize = static_cast<std::uint64_t>(FileSizeOf(pck));
  // The second file must exceed the first plus both new copies, because the old index, the old a1
  // bytes and the a2 copy all remain.
  EXPECT_GT(secondSize, firstSize + a2Stored + a3Stored) << "both dead copies stay, plus an index";
  MFilePackGame g;
  // The game reader also opens with folder gfx, so the same stripped names resolve; the lookups
  // below additionally mix case and slashes.
  ASSERT_TRUE(g.Open(pck.c_str(), "gfx", 0, false));
  EXPECT_EQ(g.GetFileCount(), 4);
  EXPECT_EQ(ReadEntry(g, "ui\\a.txt"), a3);
  EXPECT_EQ(ReadEntry(g, "GFX\\UI\\B.BIN"), b);
  EXPECT_EQ(ReadEntry(g, "gfx/empty"), "");
  EXPECT_EQ(ReadEntry(g, "c\\d.txt"), d);
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  // The shared-file path must yield the same bytes as ReadEntry for an entry stored uncompressed.
  SharedFileHandle* h = g.OpenSharedFile("c\\d.txt", &data, &length, true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), d);
  g.ReleaseSharedFile(h);
  EXPECT_TRUE(g.Close());
}

// Open lowers the folder and makes it end in a backslash; entries keep their stored case minus the
// folder, while lookups fold case, slashes, a leading dot, doubled separators and trailing spaces.
TEST(FilePackage, NamesFoldCaseAndLoseTheFolder) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "names.pck";
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "Configs", MFilePackage::kCreateNew, false));
  EXPECT_STREQ(p.GetFolderPrefix(), "configs\\");
  ASSERT_TRUE(p.AppendFile("CONFIGS\\Sub\\File.TXT", "1", 1, false));
  EXPECT_STREQ(p.GetFileEntryByIndex(0)->entryName, "Sub\\File.TXT") << "case kept, folder gone";
  for (const char* name :
       {"configs\\sub\\file.txt", "sub/FILE.txt", "./configs//Sub\\file.txt  ", "Sub\\File.TXT"})
    EXPECT_TRUE(p.ContainsFile(name)) << name;
  // sub exists only as a folder in the tree, so ContainsFile does not report it as a file.
  EXPECT_FALSE(p.ContainsFile("sub"));
  // The duplicate check works on the folded name, so a different spelling of an existing name is
  // refused, as is A\B after a\b.
  EXPECT_FALSE(p.AppendFile("sub\\file.txt", "2", 1, false)) << "an existing name";
  EXPECT_TRUE(log.Contains("already exist!"));
  ASSERT_TRUE(p.AppendFile("a\\b", "3", 1, false));
  EXPECT_FALSE(p.AppendFile("A\\B", "4", 1, false));
  EXPECT_EQ(p.GetFileCount(), 2);
  EXPECT_TRUE(p.Close());
}

// Checks the tree's refusals: a path through an existing file, a file onto an existing folder, an
// empty name, and a name too long for the name buffer.
TEST(FilePackage, NamesThroughAnEntryOrOntoAFolderAreRefused) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "tree.pck";
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kCreateNew, false));
  ASSERT_TRUE(p.AppendFile("a", "file a", 6, false));
  ASSERT_TRUE(p.AppendFile("dir\\x", "x", 1, false));
  std::uint32_t dataEnd = p.GetDataEnd();
  // a is already a file, so a\b would need it to be a folder; the log names the conflict with the
  // full name.
  EXPECT_FALSE(p.AppendFile("a\\b", "unreachable", 11, false));
  EXPECT_TRUE(log.Contains("Directory conflict:a\\b")) << log.Text();
  EXPECT_FALSE(p.AppendFile("dir", "onto a folder", 13, false));
  EXPECT_FALSE(p.AppendFile("", "empty", 5, false));
  // A 260-character name cannot fit with its terminator and is refused before anything is written.
  EXPECT_FALSE(p.AppendFile(std::string(260, 'n').c_str(), "long", 4, false));
  // Every refusal happens before any bytes are stored, so the data end has not moved.
  EXPECT_EQ(p.GetDataEnd(), dataEnd) << "nothing written for a refused name";
  EXPECT_EQ(p.GetFileCount(), 2);
  ASSERT_TRUE(p.Close());
  MFilePackGame g;
  // Folder x is not a prefix of any stored name, so the game reader looks the names up unchanged.
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(g.GetFileCount(), 2);
  EXPECT_EQ(ReadEntry(g, "a"), "file a");
}

// ReadFile needs a buffer of the full content length, and ReadCompressedFile one of the stored
// length; one byte less fails each of them.
TEST(FilePackage, ReadBufferBoundaries) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "buf.pck";
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kCreateNew, false));
  std::string text = Prose(3000);
  ASSERT_TRUE(p.AppendFile("t", text.data(), 3000, true));
  MFilePackage::FILEENTRY e;
  ASSERT_TRUE(p.GetFileEntry("t", &e));
  // Guarantees the entry really took the compressed path, so the two reads return different bytes.
  ASSERT_LT(e.compressedLength, e.entryLength);
  std::string out(3000, '\0');
  std::uint32_t n = 2999;
  EXPECT_FALSE(p.ReadFile(e, out.data(), &n));
  EXPECT_TRUE(log.Contains("MFilePackage::ReadFile(), Buffer is too small!"));
  n = 3000;
  ASSERT_TRUE(p.ReadFile(e, out.data(), &n));
  EXPECT_EQ(out, text);
  n = e.compressedLength - 1;
  EXPECT_FALSE(p.ReadCompressedFile(e, out.data(), &n));
  n = e.compressedLength;
  ASSERT_TRUE(p.ReadCompressedFile(e, out.data(), &n));
  EXPECT_EQ(n, e.compressedLength);
  // Inflating the returned bytes must reproduce the text, which shows ReadCompressedFile returns
  // the stored zlib stream as it is.
  std::uint32_t produced = 3000;
  std::string again(3000, '\0');
  EXPECT_EQ(InflateBuffer(out.data(), n, again.data(), &produced), kZlibOk) << "stored form";
  EXPECT_EQ(again, text);
  EXPECT_TRUE(p.Close());
}

// Reading a forged pair and closing it must leave both its content and its write time unchanged,
// since Close writes an index only when the pair was created or changed.
TEST(FilePackage, CloseAfterReadingOnlyWritesNothing) {
  ScratchFolder dir;
  std::string pck = dir / "quiet.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("one", "1"), Entry("two", Prose(500), true)};
  testing::ForgePair(pck, recipe);
  std::string before = testing::ReadWholeFile(pck);
  // An hour in the past: any write of the close would show as a new time.
  ASSERT_OK(lumvik::testing::SetWriteTimeAnHourBack(pck));
  WIN32_FILE_ATTRIBUTE_DATA was;
  ASSERT_TRUE(GetFileAttributesExA(pck.c_str(), GetFileExInfoStandard, &was));
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(ReadEntry(p, "two"), Prose(500));
  ASSERT_TRUE(p.Close());
  WIN32_FILE_ATTRIBUTE_DATA now;
  ASSERT_TRUE(GetFileAttributesExA(pck.c_str(), GetFileExInfoStandard, &now));
  EXPECT_EQ(CompareFileTime(&was.ftLastWriteTime, &now.ftLastWriteTime), 0);
  EXPECT_EQ(testing::ReadWholeFile(pck), before);
}

// Another handle that shares reading only denies write access, so Open falls back to read-only;
// appends and replaces are then refused with their own messages, while reads and Close still
// succeed.
TEST(FilePackage, HeldReadOnlyPairRefusesChanges) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "held.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("e", "entry")};
  testing::ForgePair(pck, recipe);
  // Read access with read sharing only, as a verifier holds a pair.
  HANDLE h =
      CreateFileA(pck.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_TRUE(p.IsReadOnly());
  EXPECT_FALSE(p.AppendFile("new", "n", 1, false));
  EXPECT_TRUE(log.Contains("Read only package, can not append!"));
  EXPECT_FALSE(p.ReplaceFile("e", "E", 1, false));
  EXPECT_TRUE(log.Contains("Read only package, can not replace!"));
  EXPECT_EQ(ReadEntry(p, "e"), "entry");
  EXPECT_TRUE(p.Close());
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_TRUE(g.IsReadOnly());
  EXPECT_EQ(ReadEntry(g, "e"), "entry");
  CloseHandle(h);
}

// An entry whose stored bytes are shorter than its length is treated as zlib; junk fails to
// inflate and the read fails. Both readers then copy the stored bytes to logs\bad.dat, but only
// when that folder exists.
TEST(FilePackage, EntryThatFailsToInflateGoesToBadDat) {
  ScratchFolder dir;
  std::string pck = dir / "bad.pck";
  std::string junk = "this is not a zlib stream";
  PairRecipe recipe;
  recipe.entries = {Entry("broken", junk)};
  recipe.entries[0].entryLength = 1000;  // stored bytes shorter than the content: a zlib stream
  testing::ForgePair(pck, recipe);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  // bad.dat is written relative to the current directory, so the test moves into the scratch
  // folder and restores the old directory at the end.
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  {
    MFilePackage p;  // no logs folder yet: the copy is skipped
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    EXPECT_EQ(ReadEntry(p, "broken"), std::nullopt);
    EXPECT_FALSE(testing::PathExists(dir / "logs\\bad.dat"));
  }
  CreateDirectoryA((dir / "logs").c_str(), nullptr);
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    EXPECT_EQ(ReadEntry(p, "broken"), std::nullopt);
    EXPECT_EQ(testing::ReadWholeFile(dir / "logs\\bad.dat"), junk);
  }
  // Deleting the copy first lets the test see that the game reader writes its own copy.
  DeleteFileA((dir / "logs\\bad.dat").c_str());
  {
    MFilePackGame g;
    ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
    EXPECT_EQ(ReadEntry(g, "broken"), std::nullopt);
    EXPECT_EQ(testing::ReadWholeFile(dir / "logs\\bad.dat"), junk);
  }
  SetCurrentDirectoryA(cwd);
}

// With encryption only the bytes on disk are scrambled: the caller's buffer stays untouched, and
// the stored bytes equal ScrambleBytes applied to the original content.
TEST(FilePackage, EncryptedPairScramblesStoredBytesOnly) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "enc.pck";
  std::string content = Noise(1001);
  const std::string original = content;
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kCreateNew, true));
    ASSERT_TRUE(p.AppendFile("n", content.data(), 1001, false));
    EXPECT_EQ(content, original) << "the caller's bytes stay as they were";
    ASSERT_TRUE(p.Close());
  }
  // Data starts right after the 12-byte size header, so the single entry sits at logical offset
  // 12.
  std::string onDisk = testing::ReadLogical(pck, 12, 1001);
  std::string expected = original;
  ScrambleBytes(reinterpret_cast<std::uint8_t*>(expected.data()), 1001);
  EXPECT_EQ(onDisk, expected);
  MFilePackage plain;
  // Opening an existing pair requires the encrypt argument to match the flag stored in the pair.
  EXPECT_FALSE(plain.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_TRUE(log.Contains("MFilePackage::Open(), wrong encrypt flag"));
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, true));
  EXPECT_EQ(ReadEntry(g, "n"), original);
}

// A pair without a size header keeps that layout: its data end is the old index position, so the
// new index overwrites the old one and the file still begins with the first entry's bytes.
TEST(FilePackage, HeaderlessPairIsRewrittenOverItsOldIndex) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "old.pck";
  PairRecipe recipe;
  recipe.sizeHeader = false;
  recipe.entries = {Entry("a", "AAAA"), Entry("b", Prose(400), true)};
  auto forged = testing::ForgePair(pck, recipe);
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    EXPECT_FALSE(p.HasSizeHeader());
    EXPECT_EQ(p.GetDataEnd(), forged.indexPosition);
    ASSERT_TRUE(p.AppendFile("c", "CC", 2, false));
    ASSERT_TRUE(p.Close());
  }
  EXPECT_EQ(testing::ReadLogical(pck, 0, 4), "AAAA") << "no size header is added";
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "a"), "AAAA");
  EXPECT_EQ(ReadEntry(g, "b"), Prose(400));
  EXPECT_EQ(ReadEntry(g, "c"), "CC");
  g.Close();

  // Read from the .pck alone, such a pair must stay within it.
  std::string big = dir / "near.pck";
  PairRecipe nearSplit;
  nearSplit.sizeHeader = false;
  // Data starts 2000 bytes below the split; a 1-byte entry still fits together with its index, but
  // a 3000-byte one would carry this headerless pair past the split, so it is refused and no .pkx
  // appears.
  nearSplit.gapBeforeData = kPackSplitBoundary - 2000;
  nearSplit.entries = {Entry("x", "x")};
  testing::ForgePair(big, nearSplit);
  MFilePackage p;
  ASSERT_TRUE(p.Open(big.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_TRUE(p.AppendFile("small", "s", 1, false));
  EXPECT_FALSE(p.AppendFile("large", Noise(3000).data(), 3000, false));
  EXPECT_TRUE(log.Contains("would exceed its size limit"));
  ASSERT_TRUE(p.Close());
  EXPECT_FALSE(testing::PathExists(testing::PkxPathOf(big)));
  ASSERT_TRUE(g.Open(big.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "small"), "s");
}

// A forged pair ending a little below the split grows by 3000 bytes; the .pck is then cut exactly
// at the split and the rest goes into a new .pkx, while the size header counts both files and the
// last word is the format version.
TEST(FilePackage, WriteAcrossTheSplitCreatesThePkx) {
  ScratchFolder dir;
  std::string pck = dir / "split.pck";
  PairRecipe recipe;
  recipe.gapBeforeData = kPackSplitBoundary - 12 - 1000;  // L lands a little below the split
  recipe.entries = {Entry("low", "below the split")};
  auto forged = testing::ForgePair(pck, recipe);
  ASSERT_LT(forged.logicalSize, kPackSplitBoundary);
  std::string payload = Noise(3000, 7);
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    ASSERT_TRUE(p.AppendFile("high", payload.data(), 3000, false));
    ASSERT_TRUE(p.Close());
  }
  std::string pkx = testing::PkxPathOf(pck);
  ASSERT_TRUE(testing::PathExists(pkx));
  EXPECT_EQ(FileSizeOf(pck), kPackSplitBoundary);
  std::uint32_t logical = StoredLogicalSize(pck);
  EXPECT_EQ(std::int64_t{logical}, kPackSplitBoundary + FileSizeOf(pkx));
  EXPECT_EQ(TailWord(pck, logical, 4), kFormatVersion);
  {
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    EXPECT_EQ(ReadEntry(p, "low"), "below the split");
    EXPECT_EQ(ReadEntry(p, "high"), payload);
    // Replacing an entry below the split appends its new bytes in the .pkx, and a fresh game
    // reader must still find them.
    ASSERT_TRUE(p.ReplaceFile("low", "replaced", 8, false));
    ASSERT_TRUE(p.Close());
  }
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "low"), "replaced");
  EXPECT_EQ(ReadEntry(g, "high"), payload);
}

TEST(FilePackage, PairEndingExactlyAtTheSplit) {
  ScratchFolder dir;
  std::string pck = dir / "edge.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("e", "exactly")};
  recipe.entries[0].record = testing::ForgeEntry::Record::kRaw;  // its size does not vary
  // The first forge measures the logical size without a gap, and this gap then makes the second
  // forge end exactly at the split; a raw record keeps the index size the same between both
  // forges.
  recipe.gapBeforeData = kPackSplitBoundary - testing::ForgePair(pck, recipe).logicalSize;
  ASSERT_EQ(testing::ForgePair(pck, recipe).logicalSize, kPackSplitBoundary);
  std::string pkx = testing::PkxPathOf(pck);
  {
    // Read-only, as under a verifier's handle: no .pkx is needed and none is made.
    HANDLE h =
        CreateFileA(pck.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    MFilePackGame g;
    ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
    EXPECT_EQ(ReadEntry(g, "e"), "exactly");
    MFilePackage p;
    ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
    EXPECT_TRUE(p.IsReadOnly());
    EXPECT_TRUE(p.Close());
    CloseHandle(h);
    EXPECT_FALSE(testing::PathExists(pkx));
  }
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  // Opening for writing creates the empty .pkx at once, even before anything is appended.
  EXPECT_TRUE(testing::PathExists(pkx)) << "opened for writing, the empty .pkx is made";
  ASSERT_TRUE(p.AppendFile("next", "in the pkx", 10, false));
  ASSERT_TRUE(p.Close());
  EXPECT_EQ(FileSizeOf(pck), kPackSplitBoundary);
  // The .pck stays at the boundary, so the appended bytes start at logical offset
  // kPackSplitBoundary, the first byte of the .pkx.
  EXPECT_EQ(testing::ReadLogical(pck, kPackSplitBoundary, 10), "in the pkx");
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "next"), "in the pkx");
  EXPECT_EQ(ReadEntry(g, "e"), "exactly");
}

// A directory in place of the .pkx makes every write reaching the split come up short; append and
// replace must fail without adding a row, moving the data end or changing the old entry.
TEST(FilePackage, ShortWritesFailTheirOperationAndLoseNothing) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "blocked.pck";
  PairRecipe recipe;
  recipe.gapBeforeData = kPackSplitBoundary - 12 - 1000;
  recipe.entries = {Entry("low", "below the split")};
  testing::ForgePair(pck, recipe);
  // A folder where the .pkx must go: every write that reaches the split comes up short.
  ASSERT_TRUE(CreateDirectoryA(testing::PkxPathOf(pck).c_str(), nullptr));
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  std::uint32_t dataEnd = p.GetDataEnd();
  std::string big = Noise(3000);
  EXPECT_FALSE(p.AppendFile("high", big.data(), 3000, false));
  EXPECT_TRUE(log.Contains("MFilePackage::AppendFile(), Can not write file [")) << log.Text();
  EXPECT_FALSE(p.ContainsFile("high"));
  EXPECT_FALSE(p.ReplaceFile("low", big.data(), 3000, false));
  EXPECT_TRUE(log.Contains("MFilePackage::ReplaceFile(), Can not write file ["));
  EXPECT_EQ(p.GetDataEnd(), dataEnd);
  EXPECT_EQ(p.GetFileCount(), 1);
  EXPECT_EQ(ReadEntry(p, "low"), "below the split");
  ASSERT_TRUE(p.Close()) << "the index still fits below the split";
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(g.GetFileCount(), 1);
  EXPECT_EQ(ReadEntry(g, "low"), "below the split");
  RemoveDirectoryA(testing::PkxPathOf(pck).c_str());
}

// Data reaches within about 6000 bytes of 0xFFFFFFFF: an 8000-byte append would overflow the
// 32-bit offsets and is refused by the size-limit check, while a 4-byte one still fits along with
// its index.
TEST(FilePackage, PairNear4GiBStopsBeforeTheOffsetsOverflow) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "huge.pck";
  PairRecipe recipe;
  recipe.gapBeforeData = 0xFFFFFFFFull - 12 - 6000;
  recipe.entries = {Entry("top", Prose(2000) + "end", true)};
  auto forged = testing::ForgePair(pck, recipe);
  // An entry offset above 0xFFFF0000 shows that reads still work near the top of the 32-bit range.
  ASSERT_GT(forged.offsets[0], 0xFFFF0000u);
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(ReadEntry(p, "top"), Prose(2000) + "end");
  EXPECT_FALSE(p.AppendFile("too big", Noise(8000).data(), 8000, false));
  EXPECT_TRUE(log.Contains("would exceed its size limit")) << log.Text();
  EXPECT_TRUE(p.AppendFile("fits", "fits", 4, false));
  ASSERT_TRUE(p.Close());
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "fits"), "fits");
  EXPECT_EQ(ReadEntry(g, "top"), Prose(2000) + "end");
}

// Puts 700 junk bytes past the recorded logical size: both readers ignore them, the data end is
// the logical size, and Close after an append truncates the file to its new logical size.
TEST(FilePackage, BytesPastTheLogicalSizeAreIgnoredThenCut) {
  ScratchFolder dir;
  std::string pck = dir / "tail.pck";
  PairRecipe recipe;
  recipe.bytesPastEnd = 700;
  recipe.entries = {Entry("a", "alpha")};
  auto forged = testing::ForgePair(pck, recipe);
  ASSERT_EQ(FileSizeOf(pck), static_cast<std::int64_t>(forged.logicalSize + 700));
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "a"), "alpha");
  g.Close();
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(p.GetDataEnd(), forged.logicalSize);
  ASSERT_TRUE(p.AppendFile("b", "beta", 4, false));
  ASSERT_TRUE(p.Close());
  EXPECT_EQ(FileSizeOf(pck), StoredLogicalSize(pck));
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "b"), "beta");
}

// A rewrite keeps the old format version in both version words, 4 and 276 bytes before the logical
// end.
TEST(FilePackage, OldVersionIsKeptByARewrite) {
  ScratchFolder dir;
  std::string pck = dir / "v1.pck";
  PairRecipe recipe;
  recipe.headerVersion = recipe.tailVersion = kFormatVersionOld;
  recipe.entries = {Entry("a", "alpha")};
  testing::ForgePair(pck, recipe);
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  ASSERT_TRUE(p.AppendFile("b", "beta", 4, false));
  ASSERT_TRUE(p.Close());
  std::uint32_t logical = StoredLogicalSize(pck);
  EXPECT_EQ(TailWord(pck, logical, 4), kFormatVersionOld);
  EXPECT_EQ(TailWord(pck, logical, 280 - 4), kFormatVersionOld);
}

// Headerless and without entries, the forged pair is exactly 280 bytes; this smallest pair must
// open and accept an append.
TEST(FilePackage, EmptyIndexOpensAtExactly280Bytes) {
  ScratchFolder dir;
  std::string pck = dir / "empty.pck";
  PairRecipe recipe;
  recipe.sizeHeader = false;
  auto forged = testing::ForgePair(pck, recipe);
  ASSERT_EQ(forged.logicalSize, 280u);
  MFilePackage p;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  EXPECT_EQ(p.GetFileCount(), 0);
  ASSERT_TRUE(p.AppendFile("first", "1", 1, false));
  ASSERT_TRUE(p.Close());
  MFilePackGame g;
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  EXPECT_EQ(ReadEntry(g, "first"), "1");
}

// Truncates the file to 100 bytes through a second handle while both readers hold it open; every
// read past the new end must fail at once, and the package logs the entry's name.
TEST(FilePackage, ReadsOfATruncatedPairFailAtOnce) {
  ScratchFolder dir;
  testing::LogCapture log(dir);
  std::string pck = dir / "cut.pck";
  PairRecipe recipe;
  recipe.entries = {Entry("a", Noise(4000)), Entry("b", Prose(4000), true)};
  testing::ForgePair(pck, recipe);
  MFilePackage p;
  MFilePackGame g;
  ASSERT_TRUE(p.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false));
  ASSERT_TRUE(g.Open(pck.c_str(), "x", 0, false));
  // Someone cuts the pair while both are open: every read past the new end fails promptly.
  HANDLE h = CreateFileA(pck.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = 100;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_EQ(ReadEntry(p, "a"), std::nullopt);
  EXPECT_EQ(ReadEntry(p, "b"), std::nullopt);
  EXPECT_EQ(ReadEntry(g, "a"), std::nullopt);
  EXPECT_EQ(ReadEntry(g, "b"), std::nullopt);
  EXPECT_TRUE(log.Contains("Can not read file [a]")) << log.Text();
  p.Close();
}

}  // namespace
}  // namespace lumvik::engine
