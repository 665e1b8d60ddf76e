/*
 * Checks the package format helpers against hand-built expectations: name normalisation, the entry
 * scrambler, the byte layout of the tail, size header and index records, the algorithm values,
 * file ids and the zlib buffer wrappers. The current algorithm is shared state, so each test that
 * switches it with SetPackAlgorithm switches back to number 0 before returning. AlgorithmValues
 * relies on that to find number 0 in force.
 */
#include "pcktool/engine/pack_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "pcktool/engine/pack_setup.h"
#include "pcktool/engine/pack_values.h"
#include "pcktool/engine/zlib_buffers.h"

namespace lumvik::engine {
namespace {

// The pushed NUL gives NormalizeEntryName a writable, terminated buffer. Returning through c_str()
// cuts the string at the first NUL, so bytes left behind after the name shrinks are dropped.
std::string Normalized(std::string s) {
  s.push_back('\0');
  NormalizeEntryName(s.data());
  return s.c_str();
}

TEST(PackFormat, NormalizeEntryName) {
  // Trace of the first case: the leading "./" becomes ".\" and is removed, "//" and the doubled
  // backslash each collapse to one "\", and the two trailing blanks go.
  const std::pair<const char*, const char*> cases[] = {
      {"./gfx//ui\\\\a.dds  ", "gfx\\ui\\a.dds"},
      {".\\a", "a"},
      {"././a", ".\\a"},  // only one leading ".\" goes
      {"a/b/c", "a\\b\\c"},
      {"\\\\a", "\\a"},
      {"a b ", "a b"},
      {"   ", ""},
      {"Data\\A.TXT", "Data\\A.TXT"},  // case is kept
      {"\x81/\x82", "\x81\\\x82"},     // every byte, also inside double-byte characters
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Normalized(in), want) << in;
}

TEST(PackFormat, ScramblerGroupsAndRoundTrip) {
  // Three bytes are less than one 4-byte group, so nothing changes.
  std::uint8_t three[3] = {1, 2, 3};
  ScrambleBytes(three, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(three, three + 3), (std::vector<std::uint8_t>{1, 2, 3}));

  // Six bytes hold one full group and a 2-byte tail. Only the first four bytes change, and the key
  // depends on the whole length (6), not on the group.
  std::uint8_t six[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  ScrambleBytes(six, 6);
  // Key = 6 + constant; the group is read big-endian, XORed, halves swapped, written big-endian.
  std::uint32_t w = 0x10203040u ^ (6u + pack_values::kScrambleConstant);
  w = w << 16 | w >> 16;
  EXPECT_EQ(six[0], w >> 24);
  EXPECT_EQ(six[1], (w >> 16) & 0xFF);
  EXPECT_EQ(six[2], (w >> 8) & 0xFF);
  EXPECT_EQ(six[3], w & 0xFF);
  EXPECT_EQ(six[4], 0x50);
  EXPECT_EQ(six[5], 0x60);
  // Unscrambling with the same length restores every byte.
  UnscrambleBytes(six, 6);
  EXPECT_EQ(std::vector<std::uint8_t>(six, six + 6),
            (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
}

TEST(PackFormat, RecordLayouts) {
  // Algorithm 7 makes the guards and masks differ from the defaults, so each checked field must
  // come from the current values.
  SetPackAlgorithm(nullptr, 7);
  const PackAlgorithmValues& v = CurrentPackAlgorithm();
  PackHeader h = NewPackHeader(0x1234, true);
  h.indexOffset = 0x1234 ^ v.indexMask;
  std::uint8_t tail[kPackTailBytes];
  // The version passed here lands only in the last word at offset 276. Offset 4 still holds the
  // header's kFormatVersion.
  EncodePackTail(h, 5, kFormatVersionOld, tail);
  EXPECT_EQ(GetU32(tail), v.guard1);
  EXPECT_EQ(GetU32(tail + 4), kFormatVersion);
  EXPECT_EQ(GetU32(tail + 8) ^ v.indexMask, 0x1234u);
  EXPECT_EQ(GetU32(tail + 12), kEncryptFlag);
  // The 252-byte description at offset 16 holds the 78-byte banner followed by zeros up to its
  // last byte at 16 + 251.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tail + 16), 78), kPackBanner);
  EXPECT_EQ(tail[16 + 78], 0);
  EXPECT_EQ(tail[16 + 251], 0);
  EXPECT_EQ(GetU32(tail + 268), v.guard2);
  EXPECT_EQ(GetU32(tail + 272), 5u);
  EXPECT_EQ(GetU32(tail + 276), kFormatVersionOld);
  // The first 272 bytes of the tail decode as a PackHeader whose description passes the title
  // check.
  EXPECT_TRUE(HasPackTitle(DecodePackHeader(tail)));

  std::uint8_t head[kSizeHeaderBytes];
  EncodeSizeHeader({kSizeTag1, 0xABCDEF, kSizeTag2}, head);
  // Each u32 is little-endian: 0xABCDEF is written as EF CD AB 00 between the two tags.
  EXPECT_EQ(std::vector<std::uint8_t>(head, head + 12),
            (std::vector<std::uint8_t>{0xEF, 0x23, 0xCA, 0x4D, 0xEF, 0xCD, 0xAB, 0x00, 0xB7, 0x89,
                                       0xA0, 0x56}));
  // A matching first tag alone is not enough; both tags must hold their values.
  EXPECT_FALSE(IsSizeHeader({kSizeTag1, 0, 0}));

  PackFileEntry e{};
  std::strcpy(e.entryName, "gfx\\a.dds");
  e.entryOffset = 12;
  e.entryLength = 1000;
  e.compressedLength = 400;
  std::uint8_t record[kMaxIndexRecordBytes];
  // An entry that is mostly zero bytes deflates well below 276 bytes, so the record takes the
  // compressed form.
  std::uint32_t size = EncodeIndexRecord(e, record);
  ASSERT_LT(size, 8 + 276u) << "a mostly empty entry compresses";
  EXPECT_EQ(size, IndexRecordSize(e));
  // The first word is the data length XORed with indexMask. The second word, XORed with checkMask,
  // gives back the first word unchanged.
  std::uint32_t n = GetU32(record) ^ v.indexMask;
  EXPECT_EQ(n, size - 8);
  EXPECT_EQ(GetU32(record + 4) ^ v.checkMask, GetU32(record));
  // One spare byte of room shows the inflated data is exactly 276 bytes, not just at least that.
  std::uint8_t raw[kFileEntryBytes + 1];
  std::uint32_t produced = sizeof raw;
  ASSERT_EQ(InflateBuffer(record + 8, n, raw, &produced), kZlibOk);
  EXPECT_EQ(produced, kFileEntryBytes);
  PackFileEntry back = DecodeFileEntry(raw);
  EXPECT_STREQ(back.entryName, "gfx\\a.dds");
  EXPECT_EQ(back.entryLength, 1000u);
  EXPECT_EQ(back.compressedLength, 400u);
  SetPackAlgorithm(nullptr, 0);
}

TEST(PackFormat, AlgorithmValues) {
  EXPECT_EQ(CurrentPackAlgorithm().guard1, PackAlgorithmFor(0).guard1) << "number 0 until set";
  PackAlgorithmValues fixed = PackAlgorithmFor(pack_values::kFixedAlgorithm);
  EXPECT_EQ(fixed.guard1, pack_values::kFixedGuard1);
  EXPECT_EQ(fixed.checkMask, pack_values::kFixedCheckMask);
  PackAlgorithmValues five = PackAlgorithmFor(5);
  EXPECT_EQ(five.indexMask, 5u * pack_values::kIndexMaskMultiplier + pack_values::kIndexMaskAddend);
  // The int32 -3 becomes 0xFFFFFFFD as u32, and the formula wraps modulo 2^32.
  PackAlgorithmValues minus = PackAlgorithmFor(-3);
  EXPECT_EQ(minus.guard2,
            0xFFFFFFFDu * pack_values::kGuard2Multiplier + pack_values::kGuard2Addend);
  SetPackAlgorithm(&MFilePackRegistry::Instance(), 5);
  EXPECT_EQ(CurrentPackAlgorithm().guard1, five.guard1);
  SetPackAlgorithm(nullptr, 0);
}

TEST(PackFormat, FileIdsFoldOnlyAsciiLetters) {
  EXPECT_EQ(MakeFileId("abc"), 0x352441C2u) << "zlib's CRC-32";
  EXPECT_EQ(MakeFileId("ABC"), MakeFileId("abc"));
  // 0x81 is followed by an ASCII 'A', which is still folded, so ids ignore double-byte pairing.
  EXPECT_EQ(MakeFileId("\x81"
                       "A"),
            MakeFileId("\x81"
                       "a"))
      << "second byte of a DBCS character";
  EXPECT_NE(MakeFileId("\xC0"), MakeFileId("\xE0")) << "bytes above 0x7F are not folded";
  EXPECT_EQ(MakeFileId(""), 0u);
  std::string name = "Data\\Some File.txt";
  std::string lower = "data\\some file.txt";
  // The id equals zlib's crc32 of the name with only A-Z lowered; blanks and backslashes pass
  // unchanged.
  EXPECT_EQ(MakeFileId(name.c_str()), crc32(0, reinterpret_cast<const Bytef*>(lower.data()),
                                            static_cast<uInt>(lower.size())));
}

TEST(ZlibBuffers, SameBytesAsCompress2AndErrorCodes) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "entry " + std::to_string(i % 97) + ";";
  // The lengths cover empty input, one byte, exactly one FILEENTRY and a long repetitive text. 64
  // spare bytes leave room for the zlib header and trailer when input does not shrink.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{276}, text.size()}) {
    std::vector<std::uint8_t> ours(length + 64), theirs(length + 64);
    std::uint32_t n = static_cast<std::uint32_t>(ours.size());
    ASSERT_EQ(DeflateBuffer(text.data(), static_cast<std::uint32_t>(length), ours.data(), &n),
              kZlibOk);
    uLongf m = static_cast<uLongf>(theirs.size());
    ASSERT_EQ(compress2(theirs.data(), &m, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(length), 1),
              Z_OK);
    // DeflateBuffer must produce the same bytes as compress2 at level 1, so records written here
    // match other writers.
    ASSERT_EQ(n, m) << length;
    EXPECT_EQ(0, std::memcmp(ours.data(), theirs.data(), n)) << length;

    std::vector<char> back(length + 1);
    std::uint32_t produced = static_cast<std::uint32_t>(back.size());
    ASSERT_EQ(InflateBuffer(ours.data(), n, back.data(), &produced), kZlibOk);
    EXPECT_EQ(produced, length);
    EXPECT_EQ(0, std::memcmp(back.data(), text.data(), length));
  }
  std::vector<std::uint8_t> packed(text.size());
  std::uint32_t n = static_cast<std::uint32_t>(packed.size());
  ASSERT_EQ(DeflateBuffer(text.data(), static_cast<std::uint32_t>(text.size()), packed.data(), &n),
            kZlibOk);
  // The 10-byte room is too small for the whole stream; it is written into the unused end of
  // packed.
  std::uint32_t tiny = 10;
  EXPECT_EQ(
      DeflateBuffer(text.data(), static_cast<std::uint32_t>(text.size()), packed.data() + n, &tiny),
      kZlibBufferError);
  std::vector<char> out(text.size());
  std::uint32_t room = 100;
  EXPECT_EQ(InflateBuffer(packed.data(), n, out.data(), &room), kZlibBufferError) << "no room";
  room = static_cast<std::uint32_t>(out.size());
  EXPECT_EQ(InflateBuffer(packed.data(), n / 2, out.data(), &room), kZlibBufferError)
      << "input ends early";
  // Flipping the first byte spoils the zlib stream header, which reports a different error from
  // running short of room or input.
  packed[0] ^= 0xFF;
  room = static_cast<std::uint32_t>(out.size());
  EXPECT_EQ(InflateBuffer(packed.data(), n, out.data(), &room), kZlibOtherError) << "bad header";
}

}  // namespace
}  // namespace lumvik::engine
