/*
 * Table-driven tests of the text engine: key-line and header parsing, section lookup, in-place
 * rewriting, line splitting and byte decoding, plus a seeded random round trip through
 * EncodeIniText and DecodeIniBytes. Each key-line case is also read back through GetIniValue
 * inside a one-section document, so the parser's offsets and the reader's token and raw results
 * are checked together. The SetIniValues cases run on a UTF-16LE document with a signature to show
 * that only the text changes.
 */
#include "launcher/core/ini_document.h"

#include <gtest/gtest.h>

#include <random>

namespace lumvik::launcher {
namespace {

// An 8-bit document with no signature around the given text.
IniDocument Eight(std::wstring text) { return IniDocument{IniEncoding::EightBit, "", std::move(text)}; }

// One ParseKeyLine case: whether the line is a key line, the lowered key and the expected token.
struct KeyLineCase {
  const wchar_t* line;
  bool isKey;
  const wchar_t* key;
  const wchar_t* token;
  const wchar_t* raw;  // trimmed rest of the line, as a raw read gives it
};

// Each key line is checked twice: directly through ParseKeyLine's offsets, and inside "[S]"
// through both kinds of GetIniValue read.
TEST(IniKeyLine, TokenAndRawReads) {
  const KeyLineCase cases[] = {
      {L"Root = D:\\My Games\\GR ; old one", true, L"root", L"D:\\My", L"D:\\My Games\\GR ; old one"},
      {L"  Architecture=x64", true, L"architecture", L"x64", L"x64"},
      {L"CatalogUrl = https://host/a.json", true, L"catalogurl", L"https:", L"https://host/a.json"},
      {L"k=v#comment", true, L"k", L"v", L"v#comment"},
      {L"k=\tv;c", true, L"k", L"v", L"v;c"},
      {L"k=a//b", true, L"k", L"a", L"a//b"},
      {L"k=//", true, L"k", L"", L"//"},
      {L"k=v/", true, L"k", L"v/", L"v/"},
      {L"k=", true, L"k", L"", L""},
      {L"k= ", true, L"k", L"", L""},
      {L"=value", true, L"", L"value", L"value"},
      {L"  KEY  =  A  ", true, L"key", L"A", L"A"},
      {L"Ünï=1", true, L"Ünï", L"1", L"1"},  // only A-Z are lowered
      {L"; k=v", false, L"", L"", L""},
      {L"  # k=v", false, L"", L"", L""},
      {L"// k=v", false, L"", L"", L""},
      {L"no equals sign", false, L"", L"", L""},
      {L"   ", false, L"", L"", L""},
      {L"", false, L"", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::wstring key;
    // Sentinel offsets, so a key line that left them unset would show up as a wrong token.
    std::size_t start = 99;
    std::size_t end = 99;
    ASSERT_EQ(ParseKeyLine(c.line, key, start, end), c.isKey);
    if (!c.isKey) continue;
    EXPECT_EQ(key, c.key);
    const std::wstring_view line = c.line;
    // The token is cut from the untrimmed line with the returned offsets, as SetIniValues uses
    // them.
    EXPECT_EQ(line.substr(start, end - start), c.token);
    // The header is "[S]" while the lookups use "s" and "S", which also covers case-blind section
    // matching. The expected key is passed as given; for "Ünï" that works because only A-Z are
    // lowered.
    IniDocument document = Eight(std::wstring(L"[S]\n") + c.line + L"\n");
    // Preset values would show through if a successful read failed to assign.
    std::wstring token = L"preset";
    std::wstring raw = L"preset";
    ASSERT_TRUE(GetIniValue(document, L"s", c.key, token, false));
    ASSERT_TRUE(GetIniValue(document, L"S", c.key, raw, true));
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(raw, c.raw);
  }
}

// Covers trimming around and inside the brackets, the first "]" closing the header, an empty name,
// an unclosed bracket, text before "[" and an empty line.
TEST(IniSectionHeader, Cases) {
  struct Case {
    const wchar_t* line;
    bool isHeader;
    const wchar_t* name;
  };
  const Case cases[] = {
      {L"[Launcher]", true, L"launcher"}, {L"  [ Up Date ]  ; note", true, L"up date"},
      {L"[a]b]", true, L"a"},             {L"[]", true, L""},
      {L"[open", false, L""},             {L"x[a]", false, L""},
      {L"", false, L""},
  };
  for (const auto& c : cases) {
    std::wstring name;
    EXPECT_EQ(ParseSectionHeader(c.line, name), c.isHeader) << c.line;
    if (c.isHeader) { EXPECT_EQ(name, c.name) << c.line; }
  }
}

// The document has two occurrences of [One] with Two between them, and a key before any header.
TEST(IniGetValue, SectionsAndMisses) {
  const IniDocument document = Eight(
      L"top=0\r\n[One]\r\na=1\r\n[Two]\r\na=2\r\nb=2\r\n[ONE]\r\nb=3\r\na=4\r\n");
  std::wstring value;
  ASSERT_TRUE(GetIniValue(document, L"one", L"A", value, false));
  EXPECT_EQ(value, L"1");  // the first occurrence wins
  ASSERT_TRUE(GetIniValue(document, L"One", L"b", value, false));
  EXPECT_EQ(value, L"3");  // a section named twice is searched in both
  ASSERT_TRUE(GetIniValue(document, L"", L"top", value, false));
  EXPECT_EQ(value, L"0");  // lines before the first header belong to the empty name
  value = L"default";
  // Both misses, an unknown key and an unknown section, must leave the caller's value as it was.
  EXPECT_FALSE(GetIniValue(document, L"Two", L"c", value, false));
  EXPECT_FALSE(GetIniValue(document, L"Three", L"a", value, false));
  EXPECT_EQ(value, L"default");
}

// One SetIniValues case: target section, text before, values to write, raw or token mode, and
// expected text after.
struct SetCase {
  const char* what;
  const wchar_t* section;
  const wchar_t* before;
  IniValues values;
  bool raw;
  const wchar_t* after;
};

TEST(IniSetValues, LineEndsSectionsAndAdditions) {
  // Covers each line-end style reused for added lines, texts with no final line end, a section
  // named twice, capital keys, raw versus token replacement, empty values, a repeated key, and
  // comment lines that look like keys.
  const SetCase cases[] = {
      {"empty document", L"Launcher", L"", {{L"root", L"C:\\G"}}, true, L"[Launcher]\r\nroot = C:\\G\r\n"},
      {"LF only, also on added lines", L"Launcher", L"[Launcher]\nroot=a\n[Other]\nx=1\n",
       {{L"architecture", L"x64"}, {L"root", L"b"}}, true,
       L"[Launcher]\nroot=b\narchitecture = x64\n[Other]\nx=1\n"},
      {"lone CR", L"Launcher", L"[Launcher]\rroot=a\r", {{L"root", L"b"}, {L"uilanguage", L"en"}}, true,
       L"[Launcher]\rroot=b\ruilanguage = en\r"},
      {"no final line end, section last", L"Launcher", L"[Launcher]\r\nroot=a", {{L"uilanguage", L"es"}},
       true, L"[Launcher]\r\nroot=a\r\nuilanguage = es\r\n"},
      {"no final line end, section missing", L"Launcher", L"[Update]\nx=1", {{L"root", L"r"}}, true,
       L"[Update]\nx=1\n[Launcher]\nroot = r\n"},
      {"missing section keeps the caller's letters", L"Launcher", L"a=1\r\n", {{L"k", L"v"}}, false,
       L"a=1\r\n[Launcher]\r\nk = v\r\n"},
      {"section named twice: replaced in both, added to the first", L"Launcher",
       L"[launcher]\r\nroot=a\r\n\r\n[X]\r\ny=1\r\n[LAUNCHER]\r\nroot=c\r\n",
       {{L"gamelanguage", L"pt"}, {L"root", L"z"}}, true,
       L"[launcher]\r\nroot=z\r\n\r\ngamelanguage = pt\r\n[X]\r\ny=1\r\n[LAUNCHER]\r\nroot=z\r\n"},
      {"capital key, no blanks", L"Launcher", L"[LAUNCHER]\r\nARCHITECTURE=x86\r\n",
       {{L"architecture", L"x64"}}, true, L"[LAUNCHER]\r\nARCHITECTURE=x64\r\n"},
      {"raw replaces the comment", L"Launcher", L"[Launcher]\nroot = D:\\a b ; old\n",
       {{L"root", L"E:\\c"}}, true, L"[Launcher]\nroot = E:\\c\n"},
      {"token keeps the comment", L"Video", L"[Video]\nWidth = 800 ; px\n", {{L"width", L"1024"}}, false,
       L"[Video]\nWidth = 1024 ; px\n"},
      {"line ending in = and in = blank", L"S", L"[S]\na=\nb= \n", {{L"a", L"1"}, {L"b", L"2"}}, true,
       L"[S]\na=1\nb= 2\n"},
      {"key twice in a section", L"S", L"[S]\na=1\na=2\n", {{L"a", L"9"}}, false, L"[S]\na=9\na=9\n"},
      {"comments and other sections untouched", L"s", L";top\n[S]\n; a=1\n[T]\na=1\n",
       {{L"a", L"2"}}, false, L";top\n[S]\n; a=1\na = 2\n[T]\na=1\n"},
      {"section last without its line end", L"S", L"[T]\r\n[S]", {{L"a", L"1"}}, false,
       L"[T]\r\n[S]\r\na = 1\r\n"},
      {"mixed case key given by the caller", L"Update", L"[Update]\ninstalledversion=1\n",
       {{L"InstalledVersion", L"2"}}, true, L"[Update]\ninstalledversion=2\n"},
      {"mixed case key added as given", L"Update", L"[Update]\n", {{L"InstalledVersion", L"2"}}, true,
       L"[Update]\nInstalledVersion = 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built as UTF-16LE with its signature to check that SetIniValues changes only text and leaves
    // encoding and bom alone.
    IniDocument document{IniEncoding::Utf16Le, "\xFF\xFE", c.before};
    SetIniValues(document, c.section, c.values, c.raw);
    EXPECT_EQ(document.text, c.after);
    EXPECT_EQ(document.encoding, IniEncoding::Utf16Le);
    EXPECT_EQ(document.bom, "\xFF\xFE");
  }
}

TEST(IniSplitLines, EveryLineEnd) {
  // Uses CR LF, LF, lone CR, and LF followed by CR, which gives an empty fifth line, then a last
  // line without a line end.
  const std::vector<IniLine> lines = SplitLines(L"a\r\nb\nc\rd\n\re");
  ASSERT_EQ(lines.size(), 6u);
  // Each row is begin, contentEnd and nextLine. The fifth row {9, 9, 10} is the empty line between
  // LF and CR.
  const std::size_t expected[][3] = {{0, 1, 3}, {3, 4, 5}, {5, 6, 7}, {7, 8, 9}, {9, 9, 10}, {10, 11, 11}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].begin, expected[i][0]) << i;
    EXPECT_EQ(lines[i].contentEnd, expected[i][1]) << i;
    EXPECT_EQ(lines[i].nextLine, expected[i][2]) << i;
  }
  EXPECT_TRUE(SplitLines(L"").empty());
  // A final line end does not create an empty last line.
  EXPECT_EQ(SplitLines(L"x\r\n").size(), 1u);
}

TEST(IniDecode, Cases) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    IniEncoding encoding;
    std::string bom;
    std::wstring text;
    const wchar_t* error;
  };
  // Covers each signature on its own, an incomplete UTF-8 signature that stays text, both byte
  // orders, raw 8-bit bytes, odd UTF-16 lengths and NULs. On failure only the error message is
  // checked.
  const Case cases[] = {
      {"empty", "", true, IniEncoding::EightBit, "", L"", L""},
      {"UTF-16LE BOM only", "\xFF\xFE", true, IniEncoding::Utf16Le, "\xFF\xFE", L"", L""},
      {"UTF-16BE BOM only", "\xFE\xFF", true, IniEncoding::Utf16Be, "\xFE\xFF", L"", L""},
      {"UTF-8 BOM only", "\xEF\xBB\xBF", true, IniEncoding::EightBit, "\xEF\xBB\xBF", L"", L""},
      {"two bytes of a UTF-8 BOM", "\xEF\xBB", true, IniEncoding::EightBit, "", L"\xEF\xBB", L""},
      {"UTF-16LE", std::string("\xFF\xFE" "a\0\xE7\0", 6), true, IniEncoding::Utf16Le, "\xFF\xFE", L"a\xE7", L""},
      {"UTF-16BE", std::string("\xFE\xFF\0a\x20\x26", 6), true, IniEncoding::Utf16Be, "\xFE\xFF", L"a\x2026", L""},
      {"8-bit bytes stay bytes", "\xC3\xA7", true, IniEncoding::EightBit, "", L"\xC3\xA7", L""},
      {"odd UTF-16LE", "\xFF\xFE" "a", false, IniEncoding::Utf16Le, "", L"", L"Configuração UTF-16 truncada."},
      {"odd UTF-16BE", std::string("\xFE\xFF\0a\0", 5), false, IniEncoding::Utf16Be, "", L"",
       L"Configuração UTF-16 truncada."},
      {"NUL without BOM", std::string("A\0", 2), false, IniEncoding::EightBit, "", L"",
       L"Configuração contém caracteres nulos inesperados."},
      {"NUL in UTF-16", std::string("\xFF\xFE" "a\0\0\0", 6), false, IniEncoding::Utf16Le, "", L"",
       L"Configuração contém caracteres nulos inesperados."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniDocument document;
    std::wstring error;
    ASSERT_EQ(DecodeIniBytes(c.bytes, document, error), c.ok);
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(document.encoding, c.encoding);
    EXPECT_EQ(document.bom, c.bom);
    EXPECT_EQ(document.text, c.text);
  }
}

// Decoding and encoding are exact inverses: any bytes that decode come back unchanged, and
// any document without a NUL survives the trip.
TEST(IniDecode, RoundTripEveryEncoding) {
  // An encoding, its signature and the highest character value it can carry: 0xFF for 8-bit text,
  // 0xFFFF for UTF-16.
  struct Form {
    const char* what;
    IniEncoding encoding;
    std::string bom;
    wchar_t highest;
  };
  const Form forms[] = {
      {"UTF-16LE", IniEncoding::Utf16Le, "\xFF\xFE", 0xFFFF},
      {"UTF-16BE", IniEncoding::Utf16Be, "\xFE\xFF", 0xFFFF},
      {"8-bit", IniEncoding::EightBit, "", 0xFF},
      {"UTF-8 with BOM", IniEncoding::EightBit, "\xEF\xBB\xBF", 0xFF},
  };
  // A fixed seed makes every run produce the same documents.
  std::mt19937 random(13);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    for (int round = 0; round < 200; ++round) {
      IniDocument document{form.encoding, form.bom, {}};
      // Lengths range from 0 to 63 characters, empty documents included.
      const std::size_t length = random() % 64;
      for (std::size_t i = 0; i < length; ++i) {
        // Line ends, brackets and "=" often; any other non-NUL value (lone surrogates too).
        const wchar_t common[] = {L'\r', L'\n', L'[', L']', L'=', L' ', L';'};
        // About one character in three comes from the common set; the rest are 1 to highest, never
        // NUL, which the decoder would refuse.
        document.text.push_back(random() % 3 == 0 ? common[random() % 7]
                                                  : static_cast<wchar_t>(1 + random() % form.highest));
      }
      // Without a signature, a first byte of 0xEF or above could begin FF FE, FE FF or EF BB BF
      // and be read back as a signature, so it is replaced. A single character cannot form a
      // signature.
      if (form.bom.empty() && document.text.size() >= 2 &&
          (static_cast<unsigned>(document.text[0]) >= 0xEF)) {
        document.text[0] = L'x';  // keep the text from reading as a signature
      }
      const std::string bytes = EncodeIniText(document);
      IniDocument back;
      std::wstring error;
      ASSERT_TRUE(DecodeIniBytes(bytes, back, error)) << error;
      EXPECT_EQ(back.encoding, document.encoding);
      EXPECT_EQ(back.bom, document.bom);
      EXPECT_EQ(back.text, document.text);
      // Re-encoding the decoded document must reproduce the exact bytes.
      EXPECT_EQ(EncodeIniText(back), bytes);
    }
  }
}

}  // namespace
}  // namespace lumvik::launcher
