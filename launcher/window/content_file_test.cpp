/*
 * Tests the content-file decoder, reader and parser against byte strings, scratch files and sample
 * texts. Each decoding case checks both the result and that a failure leaves the output string as
 * it was. The reading cases cover the size limits and a file held open by another writer. The
 * parsing cases cover section-name normalization, comments, quotes, replacement and the
 * line-length limit.
 */
#include "launcher/window/content_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "launcher/window/testing/scratch_file.h"

namespace lumvik::launcher {
namespace {

using testing::ScratchFile;
using testing::Utf16Bytes;

// One decoder case: the input bytes, whether decoding should succeed, and the text expected on
// success.
struct DecodeCase {
  const char* name;
  std::string bytes;
  bool ok;
  std::wstring text;
};

TEST(ContentFile, DecodesEachEncodingAndRefusesBrokenOnes) {
  // The first literal is split after "\xAD" because a hex escape would otherwise swallow the
  // following "c" and "a". A UTF-16 mark alone succeeds with empty text, while a UTF-8 mark alone
  // fails.
  const DecodeCase cases[] = {
      {"plain UTF-8", "[news1]\ntitle=Not\xC3\xAD" "cia", true, L"[news1]\ntitle=Not\u00edcia"},
      {"UTF-8 with BOM", "\xEF\xBB\xBFt\xE2\x80\xA6", true, L"t\u2026"},
      {"UTF-8 BOM only", "\xEF\xBB\xBF", false, L""},
      {"empty", "", false, L""},
      {"invalid UTF-8", "title=caf\xE9", false, L""},
      {"overlong UTF-8", "a\xC0\xAF", false, L""},
      {"encoded surrogate", "a\xED\xA0\x80", false, L""},
      {"UTF-8 with NUL", std::string("a\0b", 3), false, L""},
      {"UTF-16LE", Utf16Bytes(L"t\u00e9\U0001F600", false), true, L"t\u00e9\U0001F600"},
      {"UTF-16BE", Utf16Bytes(L"t\u00e9\u2026", true), true, L"t\u00e9\u2026"},
      {"UTF-16LE BOM only", "\xFF\xFE", true, L""},
      {"UTF-16BE BOM only", "\xFE\xFF", true, L""},
      {"UTF-16LE odd length", Utf16Bytes(L"ab", false) + "c", false, L""},
      {"UTF-16BE cut by one byte", Utf16Bytes(L"ab", true).substr(0, 5), false, L""},
      {"UTF-16 NUL unit", Utf16Bytes(std::wstring(L"a\0b", 3), false), false, L""},
      {"UTF-16 lone surrogate kept", Utf16Bytes(L"a\xD800z", false), true, L"a\xD800z"},
      {"one byte FF", "\xFF", false, L""},
  };
  for (const auto& c : cases) {
    // Seeding the output with "unchanged" shows that a failed decode does not touch it.
    std::wstring text = L"unchanged";
    EXPECT_EQ(DecodeContentBytes(c.bytes, text), c.ok) << c.name;
    EXPECT_EQ(text, c.ok ? c.text : L"unchanged") << c.name;
  }
}

TEST(ContentFile, ReadsFilesFromOneByteToTheLimit) {
  std::wstring text;
  EXPECT_FALSE(ReadContentText(L"C:\\lumvik-no-such-folder\\content.ini", text));

  ScratchFile file(L"content-size", "");
  // An empty file fails on its size before any decoding.
  EXPECT_FALSE(ReadContentText(file.path(), text));  // empty

  ASSERT_TRUE(file.Write("x"));
  ASSERT_TRUE(ReadContentText(file.path(), text));
  EXPECT_EQ(text, L"x");

  // Exactly 512 KiB of ASCII reads whole, one character per byte.
  ASSERT_TRUE(file.Write(std::string(kMaxContentFileBytes, 'a')));
  ASSERT_TRUE(ReadContentText(file.path(), text));
  EXPECT_EQ(text.size(), kMaxContentFileBytes);

  // One byte over the limit fails, and the text from the previous read is kept.
  ASSERT_TRUE(file.Write(std::string(kMaxContentFileBytes + 1, 'b')));
  text = L"kept";
  EXPECT_FALSE(ReadContentText(file.path(), text));
  EXPECT_EQ(text, L"kept");

  // Confirms that a file read from disk goes through the UTF-16 big-endian decoding, not only
  // in-memory byte strings.
  ASSERT_TRUE(file.Write(Utf16Bytes(L"[news1]", true)));
  ASSERT_TRUE(ReadContentText(file.path(), text));
  EXPECT_EQ(text, L"[news1]");
}

TEST(ContentFile, ReadsAFileThatAnotherHandleHoldsOpenForWriting) {
  ScratchFile file(L"content-shared", "[news1]");
  // The writer shares read and write, and the reader's own share flags allow writing, so both
  // handles can be open at once.
  HANDLE writer = CreateFileW(file.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::wstring text;
  EXPECT_TRUE(ReadContentText(file.path(), text));
  CloseHandle(writer);
  EXPECT_EQ(text, L"[news1]");
}

TEST(ContentFile, SectionNamesAreNormalized) {
  struct Case {
    const wchar_t* name;
    const wchar_t* normal;
  };
  const Case cases[] = {
      {L"News3.PT-BR", L"news3.pt"},   {L"news3.en_US", L"news3.en"}, {L"news3.es.x-y", L"news3.es.x"},
      {L" NEWS2 ", L"news2"},          {L"news-2", L"news-2"},        {L"news2.", L"news2."},
      {L"news2.-en", L"news2."},       {L"  ", L""},                  {L"N\u00c9WS", L"n\u00c9ws"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSectionName(c.name), c.normal) << WideToUtf8(c.name);
  EXPECT_EQ(AsciiLower(L"AbZ\u00c7\u00e7[@"), L"abz\u00c7\u00e7[@");
}

TEST(ContentFile, ParsesSectionsAndPairs) {
  // The orphan pair, the comments, the line without "=", the empty key, the pair under the blank
  // header, and the unclosed "[news1" all leave no trace.
  const std::wstring text =
      L"orphan=before any header\r\n"
      L"[News1]\r\n"
      L"  Title =  First  \r\n"
      L"; comment=no\n"
      L"# comment=no\n"
      L"no equals sign\n"
      L" = empty key\n"
      L"url=https://a.example/x?q=1=2\n"
      L"quoted=\"  spaced  \"\n"
      L"lone=\"\n"
      L"half=\"open\n"
      L"[  ]\n"
      L"title=after blank header\n"
      L"[news2.EN-us]\n"
      L"summary=s\n"
      L"[NEWS1]\n"
      L"title=Replaced\n"
      L"[news1";
  const ContentSections sections = ParseContentIni(text);
  ASSERT_EQ(sections.size(), 2u);
  const auto& first = sections.at(L"news1");
  // The later "[NEWS1]" reopens news1, so its title replaces "First".
  EXPECT_EQ(first.at(L"title"), L"Replaced");
  EXPECT_EQ(first.at(L"url"), L"https://a.example/x?q=1=2");
  EXPECT_EQ(first.at(L"quoted"), L"  spaced  ");
  EXPECT_EQ(first.at(L"lone"), L"\"");
  EXPECT_EQ(first.at(L"half"), L"\"open");
  EXPECT_EQ(first.size(), 5u);  // nothing from the comments, the bad lines or the blank header
  EXPECT_EQ(sections.at(L"news2.en").at(L"summary"), L"s");
}

TEST(ContentFile, LinesOverTheLimitAreSkippedWhole) {
  // "title=" is 6 characters, which makes this line exactly the limit. "summary=" is 8, so
  // subtracting 7 makes that line one over.
  const std::wstring atLimit = L"title=" + std::wstring(kMaxContentLineChars - 6, L'a');
  const std::wstring overLimit = L"summary=" + std::wstring(kMaxContentLineChars - 7, L'b');
  ASSERT_EQ(atLimit.size(), 16384u);
  ASSERT_EQ(overLimit.size(), 16385u);
  // Blanks around a line do not count against it.
  const ContentSections sections =
      ParseContentIni(L"[news1]\n   " + atLimit + L"   \n" + overLimit + L"\n[" + std::wstring(16383, L'n') + L"]\n");
  const auto& pairs = sections.at(L"news1");
  EXPECT_EQ(pairs.at(L"title").size(), kMaxContentLineChars - 6);
  EXPECT_EQ(pairs.count(L"summary"), 0u);
  EXPECT_EQ(sections.size(), 1u);  // the 16,385-character header was skipped too
}

}  // namespace
}  // namespace lumvik::launcher
