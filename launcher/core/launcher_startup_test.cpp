/*
 * Checks the start-up decisions against fixed inputs. The command-line cases pin exact switch
 * matching and value consumption. The token table pairs each candidate token with a journal
 * written into a fresh scratch folder and checks whether CheckSelfUpdateToken keeps it. The
 * text-mode test builds a CR LF file longer than the limit in bytes. The rescue tests split the
 * built command line with the platform splitter and start from a folder without the recovery
 * program, expecting the warning in a recording window service.
 */
#include "launcher/core/launcher_startup.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <string>

#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::ScratchFolder;

TEST(LauncherCommandLine, SwitchesMatchExactlyAndTheLaterValueWins) {
  LauncherCommandLine line = ParseLauncherCommandLine(
      {L"--config", L"a.ini", L"--PRINT-VERSION", L"--print-version=1", L"extra", L"--self-update-token", L"t1",
       L"--config", L"b.ini", L"--self-update-token", L"t2", L"--paint-smoke-test"});
  EXPECT_FALSE(line.printVersion);
  EXPECT_TRUE(line.configGiven);
  EXPECT_EQ(line.config, L"b.ini");
  EXPECT_EQ(line.selfUpdateToken, L"t2");
  EXPECT_TRUE(line.paintSmokeTest);
  EXPECT_TRUE(line.TestMode());

  // A value switch as the last argument is ignored; its name is never taken as a value.
  line = ParseLauncherCommandLine({L"--print-version", L"--config"});
  EXPECT_TRUE(line.printVersion);
  EXPECT_FALSE(line.configGiven);
  EXPECT_FALSE(line.TestMode());
  line = ParseLauncherCommandLine({L"--self-update-token", L"--smoke-test"});
  // --smoke-test is consumed as the token's value, so it never turns on smokeTest.
  EXPECT_EQ(line.selfUpdateToken, L"--smoke-test");
  EXPECT_FALSE(line.smokeTest);

  for (const wchar_t* test : {L"--smoke-test", L"--update-smoke-test", L"--refine-smoke-test", L"--pause-smoke-test"}) {
    EXPECT_TRUE(ParseLauncherCommandLine({test}).TestMode()) << test;
  }
}

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
const std::wstring kWideToken = L"0123456789abcdef0123456789abcdef";

std::string Journal(const std::string& token, const std::string& phase) {
  return "{\"version\":1,\"token\":\"" + token + "\",\"phase\":\"" + phase + "\",\"files\":[]}";
}

TEST(SelfUpdateToken, KeptOnlyWhenWellFormedAndConfirmedByTheJournal) {
  struct Case {
    const char* name;
    std::wstring token;
    std::string journal;
    bool kept;
  };
  // The compact journal is padded with spaces further down, so the last two cases land exactly on
  // the limit and one past it.
  const std::string compact = Journal(kToken, "testing");
  const Case cases[] = {
      {"32 lower-case hex digits with both keys", kWideToken, compact, true},
      {"upper case", L"0123456789ABCDEF0123456789ABCDEF", Journal("0123456789ABCDEF0123456789ABCDEF", "testing"), false},
      {"31 characters", kWideToken.substr(1), Journal(std::string(kToken).substr(1), "testing"), false},
      {"33 characters", kWideToken + L"0", Journal(std::string(kToken) + "0", "testing"), false},
      {"not hex", L"0123456789abcdeg0123456789abcdef", Journal("0123456789abcdeg0123456789abcdef", "testing"), false},
      {"another phase", kWideToken, Journal(kToken, "committed"), false},
      {"blank after the phase colon", kWideToken,
       "{\"token\":\"" + std::string(kToken) + "\",\"phase\": \"testing\"}", false},
      {"blank before the token colon", kWideToken,
       "{\"token\" :\"" + std::string(kToken) + "\",\"phase\":\"testing\"}", false},
      {"another token", kWideToken, Journal("fedcba9876543210fedcba9876543210", "testing"), false},
      {"no journal", kWideToken, "", false},
      {"exactly 131,072 characters", kWideToken, compact + std::string(kJournalTextLimit - compact.size(), ' '), true},
      {"131,073 characters", kWideToken, compact + std::string(kJournalTextLimit + 1 - compact.size(), ' '), false},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, so a journal from one case never answers another.
    ScratchFolder folder{L"token"};
    // An empty journal string writes no file at all, which gives the missing-journal case.
    if (!c.journal.empty()) {
      ASSERT_TRUE(testing::MakeFolders(folder / L".lumvik-launcher-update"));
      ASSERT_TRUE(testing::PutFile(LauncherUpdateJournalPath(folder.path()), c.journal));
    }
    EXPECT_EQ(CheckSelfUpdateToken(c.token, folder.path()), c.kept ? c.token : L"") << c.name;
  }
}

TEST(SelfUpdateToken, JournalIsReadInTextMode) {
  ScratchFolder folder{L"journal"};
  const std::wstring path = folder / L"journal.json";
  // Every LF stored as CR LF: the raw file is longer than the limit, the text is not.
  std::string body = Journal(kToken, "testing");
  // text is exactly kJournalTextLimit characters; doubling each LF makes raw 262,144 minus the
  // body's size in bytes, still inside the 262,147-byte read buffer.
  std::string text = body + std::string(kJournalTextLimit - body.size(), '\n');
  std::string raw;
  for (char c : text) raw += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(testing::PutFile(path, raw));
  EXPECT_EQ(ReadJournalText(path), text);
  EXPECT_TRUE(JournalConfirmsToken(ReadJournalText(path), kWideToken));

  // A lone CR stays; a huge file reads one character past the limit.
  ASSERT_TRUE(testing::PutFile(path, "a\rb\r\n"));
  EXPECT_EQ(ReadJournalText(path), "a\rb\n");
  // 393,216 bytes of 'x': only 262,147 bytes are read, and the text stops at 131,073 characters.
  ASSERT_TRUE(testing::PutFile(path, std::string(3 * kJournalTextLimit, 'x')));
  EXPECT_EQ(ReadJournalText(path).size(), kJournalTextLimit + 1);
  EXPECT_EQ(ReadJournalText(folder / L"missing.json"), "");
}

TEST(RescueStart, CommandLineQuotesEveryPath) {
  EXPECT_EQ(RescueCommandLine(L"C:\\L\\LumvikGRLauncherRecovery.exe", L"C:\\L", 42, L"C:\\cfg\\lumvik-launcher.ini"),
            L"\"C:\\L\\LumvikGRLauncherRecovery.exe\" --mode rescue --root \"C:\\L\" --parent 42 --config "
            L"\"C:\\cfg\\lumvik-launcher.ini\"");
  // A root ending in a backslash and a configuration path with a quote come back intact from
  // the platform's splitter.
  std::wstring line = RescueCommandLine(L"C:\\x y\\r.exe", L"C:\\", 7, L"C:\\a\"b.ini");
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(argv, nullptr);
  // Nine pieces: program, --mode, rescue, --root, the root, --parent, 7, --config and the path, so
  // argv[4] is the root and argv[8] the configuration path.
  ASSERT_EQ(count, 9);
  EXPECT_STREQ(argv[0], L"C:\\x y\\r.exe");
  // The root's trailing backslash must not escape the closing quote, which would merge the
  // following arguments into the root.
  EXPECT_STREQ(argv[4], L"C:\\");
  EXPECT_STREQ(argv[5], L"--parent");
  EXPECT_STREQ(argv[8], L"C:\\a\"b.ini");
  LocalFree(argv);
}

TEST(RescueStart, ARecoveryProgramThatCannotStartLeavesTheWarningToTheWindow) {
  ScratchFolder folder(L"rescue-start");  // holds no recovery program
  // The warning box is expected in this recorder's list, since the folder holds no recovery
  // program for CreateProcessW to start.
  testing::RecordingWindowServices window;
  StartRescue(folder.widePath(), folder / L"lumvik-launcher.ini");
  ASSERT_EQ(window.warningBoxes.size(), 1u);
  EXPECT_EQ(window.warningBoxes[0].first, L"Lumvik");
  EXPECT_EQ(window.warningBoxes[0].second, L"Abra LumvikGRLauncherRecovery.exe para recuperar o launcher.");
}

TEST(SingleInstance, TestModeNamesItsOwnMutex) {
  EXPECT_EQ(SingleInstanceMutexName(false, 12), L"Local\\LumvikGRNativeLauncher-v02");
  // The process id 12 is appended after -smoke- only in test mode.
  EXPECT_EQ(SingleInstanceMutexName(true, 12), L"Local\\LumvikGRNativeLauncher-v02-smoke-12");
}

}  // namespace
}  // namespace lumvik::launcher
