/*
 * Tests the text path between launcher and worker. Built worker command lines are split with the
 * platform's own splitter and given to the worker's option parser, so quoting is judged by what
 * the worker actually receives. TAB splitting, UTF-8 decoding and version comparison are checked
 * against small tables.
 */
#include "launcher/core/child_text.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "cmd/worker/options.h"
#include "common/text.h"
#include "launcher/core/version_compare.h"
#include "launcher/core/worker_command_line.h"

namespace lumvik::launcher {
namespace {

// Callers start at index 1 because the first element is the executable path.
std::vector<std::wstring> SplitLikeThePlatform(const std::wstring& commandLine) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);
  return args;
}

// The worker's own option parser sees what the launcher meant, for a root in a drive's
// subfolder ending in "\" and for a cancel path that tries to smuggle in options.
TEST(QuoteArgument, WorkerParserReadsTheLauncherRunLine) {
  // A quote inside the manifest URL and quotes inside the cancel path check that escaping keeps
  // each value one argument.
  UpdateSource source{L"", L"https://h/m.json?\"x", std::wstring(64, L'a')};
  std::wstring line = BuildRunCommandLine(L"C:\\L\\LumvikGRUpdateWorker.exe", false,
                                          L"D:\\Games\\Client\\", L"x64", source,
                                          L"C:\\c\\\" -mode inspect \"\\cancel.flag",
                                          L"C:\\c\\pause.flag");
  auto args = SplitLikeThePlatform(line);
  std::vector<std::string> utf8;
  for (std::size_t i = 1; i < args.size(); ++i) utf8.push_back(WideToUtf8(args[i]));
  // Seven option-value pairs: index 3 is the root, 5 the manifest and 11 the cancel path. Each
  // arrives whole, including the root's trailing backslash and the cancel path's embedded quotes.
  ASSERT_EQ(utf8.size(), 14u);
  EXPECT_EQ(utf8[3], "D:\\Games\\Client\\");
  EXPECT_EQ(utf8[5], "https://h/m.json?\"x");
  EXPECT_EQ(utf8[11], "C:\\c\\\" -mode inspect \"\\cancel.flag");
  auto parsed = worker::parseOptions(utf8);
  // Refused only for the manifest's query string, never for a stray option.
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().Text(), "URL de manifesto inválida");
  source.manifestUrl = L"https://h/m.json";
  utf8.clear();
  args = SplitLikeThePlatform(BuildRunCommandLine(L"w.exe", true, L"D:\\Games\\Client\\", L"x64",
                                                  source, L"C:\\c\\cancel.flag",
                                                  L"C:\\c\\pause.flag"));
  for (std::size_t i = 1; i < args.size(); ++i) utf8.push_back(WideToUtf8(args[i]));
  parsed = worker::parseOptions(utf8);
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_EQ(parsed->mode, "verify");
  // The parser drops the trailing backslash that the quoting carried through intact.
  EXPECT_EQ(parsed->root, "D:\\Games\\Client");
  EXPECT_EQ(parsed->architecture, "x64");
  EXPECT_EQ(parsed->pin, std::string(64, 'a'));
  EXPECT_EQ(parsed->pauseFile, "C:\\c\\pause.flag");
}

TEST(WorkerCommandLine, CheckAndRunLinesInTheirOrder) {
  UpdateSource catalog{L"https://h/latest.json", L"https://h/m.json", L"pin"};
  // The empty root is still written as a quoted pair, so it stays one argument. Architecture and
  // mode names are left unquoted.
  EXPECT_EQ(BuildCheckCommandLine(L"C:\\L\\w.exe", L"", L"x86", catalog),
            L"\"C:\\L\\w.exe\" -mode check -root \"\" -architecture x86 -catalog "
            L"\"https://h/latest.json\"");
  UpdateSource manifest{L"", L"https://h/m.json", L"pin"};
  EXPECT_EQ(BuildRunCommandLine(L"C:\\L\\w.exe", false, L"D:\\G", L"x64", manifest,
                                L"C:\\c\\cancel.flag", L"C:\\c\\pause.flag"),
            L"\"C:\\L\\w.exe\" -mode update -root \"D:\\G\" -manifest \"https://h/m.json\" "
            L"-sha256 \"pin\" -architecture x64 -cancel-file \"C:\\c\\cancel.flag\" "
            L"-pause-file \"C:\\c\\pause.flag\"");
  // A source with a pin counts as usable; the same manifest without a pin does not.
  EXPECT_TRUE(catalog.Usable());
  EXPECT_FALSE((UpdateSource{L"", L"https://h/m.json", L""}.Usable()));
}

TEST(SplitTabFields, EveryTabCutsAndNothingElseIsSpecial) {
  using V = std::vector<std::wstring>;
  // An empty line is still one empty field, which ReadCheckOutcome then skips for having too few
  // fields.
  EXPECT_EQ(SplitTabFields(L""), V{L""});
  EXPECT_EQ(SplitTabFields(L"DONE"), V{L"DONE"});
  EXPECT_EQ(SplitTabFields(L"a\t\tb\r"), (V{L"a", L"", L"b\r"}));
  EXPECT_EQ(SplitTabFields(L"\t"), (V{L"", L""}));
}

TEST(Utf8ToWide, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(Utf8ToWide("a\xC3\xA7"), L"a\u00e7");
  // The invalid lead byte becomes one U+FFFD, and decoding carries on with the next byte.
  EXPECT_EQ(Utf8ToWide("\xFF" "A"), L"\uFFFDA");
}

TEST(CompareVersions, Table) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  // Beyond plain numeric order, the rows expect 1 when shared parts tie but part counts differ,
  // and for overflowing, empty or letter-led parts. Identical texts give 0.
  const Case cases[] = {
      {L"1.2.3.4", L"1.2.3.4", 0},      {L"1.2.3.5", L"1.2.3.4", 1},
      {L"1.2.3.4", L"1.2.3.5", -1},     {L"1.10.0.0", L"1.9.0.0", 1},
      {L"1.2.3.4.9", L"1.2.3.4", 0},    {L"1.2.3.4", L"1.2.3.4.9", 0},  // a fifth part is ignored
      {L"1.2", L"1.2.3", 1},            {L"1.2.3", L"1.2", 1},          // fallback both ways
      {L"1.2", L"1.2", 0},              {L"1.2", L"1.3.0", -1},         // earlier part decides
      {L"+1.0.0.0", L"1.0.0.0", 0},     {L" 1.0.0.0", L"1.0.0.0", 0},
      {L"1a.0.0.0", L"1.0.0.0", 0},     {L"x.0.0.0", L"x.0.0.0", 0},
      {L"x.0.0.0", L"y.0.0.0", 1},      {L"1..0.0", L"1.0.0.0", 1},
      {L"18446744073709551615.0.0.0", L"1.0.0.0", 1},
      {L"18446744073709551616.0.0.0", L"1.0.0.0", 1},  // overflow: fallback
      {L"1.0.0.0", L"18446744073709551616.0.0.0", 1},
      {L"-1.0.0.0", L"1.0.0.0", 1},  // minus wraps to 2^64 - 1
      {L"", L"", 0},                 {L"", L"1.0.0.0", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << "\"" << WideToUtf8(c.a) << "\" vs \""
                                                     << WideToUtf8(c.b) << "\"";
  }
}

}  // namespace
}  // namespace lumvik::launcher
