/*
 * Tests the text helpers on small fixed inputs: which byte sequences the decoder accepts, run
 * versus per-byte replacement, UTF-16 round trips including a lone surrogate, case folding beyond
 * ASCII and trimming of Unicode spaces.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace lumvik {
namespace {

TEST(Text, DecodeRuneRejectsWhatUtf8Forbids) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"A", true},           {"\xC3\xA7", true},         {"\xE2\x80\xA6", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},   // overlong NUL
      {"\xED\xA0\x80", false},  // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x80", false},   // truncated
      {"\x80", false},       {"\xFF", false},
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.bytes);
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
    // A refused sequence must always consume exactly one byte, whatever its length.
    EXPECT_EQ(d.size, c.valid ? c.bytes.size() : 1u) << c.bytes;
  }
}

TEST(Text, InvalidRunsVersusBytes) {
  std::string s = "\xFF\xFE" "A";
  EXPECT_EQ(ReplaceInvalidUtf8Runs(s), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(ReplaceInvalidUtf8Bytes(s), "\xEF\xBF\xBD\xEF\xBF\xBD" "A");
}

TEST(Text, WideRoundTrip) {
  std::string s = "Cliente x64 disponível 😀 中文";
  // The emoji needs a surrogate pair, so the round trip covers both branches of each conversion.
  EXPECT_EQ(WideToUtf8(Utf8ToWide(s)), s);
  std::wstring lone = L"a";
  lone += static_cast<wchar_t>(0xD800);
  EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD");
}

TEST(Text, CaseFolding) {
  EXPECT_EQ(ToLower("Update/ZOR_X64.exe"), "update/zor_x64.exe");
  // These letters take the LCMapStringEx path, not the ASCII one.
  EXPECT_EQ(ToLower("ÉÇÃ"), "éçã");
  EXPECT_TRUE(EqualFold("Data/Realm.DATA", "data/realm.data"));
  EXPECT_TRUE(EqualFold("Árvore", "árvore"));
  EXPECT_FALSE(EqualFold("a", "b"));
}

TEST(Text, TrimSpace) {
  EXPECT_EQ(TrimSpace("  1.2.3.4 \r\n"), "1.2.3.4");
  EXPECT_EQ(TrimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace("   "), "");
  // A multibyte letter at both ends must survive the backward step to its lead byte.
  EXPECT_EQ(TrimSpace("é"), "é");
}

}  // namespace
}  // namespace lumvik
