/*
 * Table-driven checks of the pure output readers, the gate's truth table, the hand-off line, the
 * marker bytes and the localized update texts, run without any child process.
 */
#include "launcher/core/self_update_output.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/self_update_texts.h"

namespace lumvik::launcher {
namespace {

constexpr wchar_t kBuiltIn[] = L"0.3.0.10";

TEST(SelfUpdateOutput, CacheAndResultLines) {
  struct Case {
    const char* name;
    const char* output;
    std::uint32_t exitCode;
    const wchar_t* cacheDir;  // null: no CACHE line taken
    const wchar_t* state;     // null: no RESULT line accepted
    const wchar_t* version;
    bool mandatory, available, ready;
  };
  // Field counts are exact, RESULT counts only with exit code 0, the kind is case-sensitive and
  // the later line wins. A failed run still yields its CACHE.
  const Case cases[] = {
      {"check, newer release", "CACHE\tC:\\c\nRESULT\tAVAILABLE\t0.3.0.11\t0.3.0.1\n", 0,
       L"C:\\c", L"AVAILABLE", L"0.3.0.11", false, true, false},
      {"download, staged", "CACHE\tC:\\c\nSELFPROGRESS\t1\t1\t1\nRESULT\tREADY\t0.3.0.11\t0.3.0.1\n", 0,
       L"C:\\c", L"READY", L"0.3.0.11", false, true, true},
      {"rolled back before", "RESULT\tFAILED\t0.3.0.11\t0.3.0.1\n", 0, nullptr, L"FAILED",
       L"0.3.0.11", false, false, false},
      {"current", "RESULT\tCURRENT\t0.3.0.10\t0.3.0.10\n", 0, nullptr, L"CURRENT", L"0.3.0.10",
       false, false, false},
      {"minimum above the built-in version", "RESULT\tAVAILABLE\t0.3.0.12\t0.3.0.11\n", 0, nullptr,
       L"AVAILABLE", L"0.3.0.12", true, true, false},
      {"minimum equal to the built-in version", "RESULT\tAVAILABLE\t0.3.0.12\t0.3.0.10\n", 0, nullptr,
       L"AVAILABLE", L"0.3.0.12", false, true, false},
      {"RESULT with 5 fields", "RESULT\tAVAILABLE\t0.3.0.11\t0.3.0.1\textra\n", 0, nullptr, nullptr,
       L"", false, false, false},
      {"RESULT with 3 fields", "RESULT\tAVAILABLE\t0.3.0.11\n", 0, nullptr, nullptr, L"", false,
       false, false},
      {"RESULT of a failed run, CACHE still taken",
       "CACHE\tC:\\failed\nRESULT\tAVAILABLE\t0.3.0.11\t0.3.0.1\nERROR\tboom\n", 1, L"C:\\failed",
       nullptr, L"", false, false, false},
      {"CACHE with 3 fields", "CACHE\tC:\\a\tb\n", 0, nullptr, nullptr, L"", false, false, false},
      {"the later RESULT decides, no final LF",
       "RESULT\tREADY\t0.3.0.11\t0.3.0.1\nRESULT\tCURRENT\t0.3.0.10\t0.3.0.1", 0, nullptr,
       L"CURRENT", L"0.3.0.10", false, false, false},
      {"the later CACHE decides", "CACHE\tC:\\a\nCACHE\tC:\\b\n", 0, L"C:\\b", nullptr, L"", false,
       false, false},
      {"lower-case kind", "result\tAVAILABLE\t0.3.0.11\t0.3.0.1\n", 0, nullptr, nullptr, L"", false,
       false, false},
      {"nothing", "", 0, nullptr, nullptr, L"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelfUpdateReport r = ParseSelfUpdateOutput(c.output, c.exitCode, kBuiltIn);
    EXPECT_EQ(r.cacheSeen, c.cacheDir != nullptr);
    EXPECT_EQ(r.cacheDir, c.cacheDir ? c.cacheDir : L"");
    EXPECT_EQ(r.resultSeen, c.state != nullptr);
    EXPECT_EQ(r.resultState, c.state ? c.state : L"");
    EXPECT_EQ(r.releaseVersion, c.version);
    EXPECT_EQ(r.mandatory, c.mandatory);
    EXPECT_EQ(r.available, c.available);
    EXPECT_EQ(r.ready, c.ready);
  }
}

TEST(SelfUpdateOutput, CacheFolderReadAsUtf8) {
  // Exit code 1 does not stop the CACHE line, and its bytes are decoded as UTF-8 into á.
  SelfUpdateReport r = ParseSelfUpdateOutput("CACHE\tC:\\Usu\xc3\xa1rio\\cache\n", 1, kBuiltIn);
  EXPECT_EQ(r.cacheDir, L"C:\\Usu\u00e1rio\\cache");
}

TEST(SelfUpdateOutput, ProgressLines) {
  struct Case {
    const char* output;
    bool found;
    double fraction;
    const wchar_t* text;
  };
  // 1999 bytes is 0.0019 MiB, shown as "0.0" beside a truncated 99%.
  const Case cases[] = {
      {"SELFPROGRESS\t5242880\t10485760\t1048576\n", true, 0.5,
       L"Launcher \u00B7 50% \u00B7 1.0 MiB/s \u00B7 5.0 / 10.0 MiB"},
      {"SELFPROGRESS\t5242880\t0\t0\n", true, 0, L"Launcher \u00B7 0% \u00B7 0.0 MiB/s \u00B7 5.0 / 0.0 MiB"},
      // More received than expected stays at 100 %.
      {"SELFPROGRESS\t20971520\t10485760\t0\n", true, 1,
       L"Launcher \u00B7 100% \u00B7 0.0 MiB/s \u00B7 20.0 / 10.0 MiB"},
      // The percentage is truncated, the MiB values rounded to one decimal.
      {"SELFPROGRESS\t1999\t2000\t104858\n", true, 0.9995,
       L"Launcher \u00B7 99% \u00B7 0.1 MiB/s \u00B7 0.0 / 0.0 MiB"},
      // The last valid line counts; broken lines after it change nothing.
      {"SELFPROGRESS\t1048576\t10485760\t0\nSELFPROGRESS\t2097152\t10485760\t0\n"
       "SELFPROGRESS\tx\t10485760\t0\nSELFPROGRESS\t3\t4\nSELFPROGRESS\t1e999\t1\t1\n"
       "SELFPROGRESS\t-1\t10\t0\nSELFPROGRESS\t5 \t10\t0\nSELFPROGRESS\tnan\t10\t0\n",
       true, 0.2, L"Launcher \u00B7 20% \u00B7 0.0 MiB/s \u00B7 2.0 / 10.0 MiB"},
      {"SELFPROGRESS\t1\t2\t3\t4\n", false, 0, L""},
      {"CACHE\tC:\\c\n", false, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quote(c.output));
    auto progress = LastSelfProgress(c.output);
    ASSERT_EQ(progress.has_value(), c.found);
    if (!progress) continue;
    EXPECT_DOUBLE_EQ(SelfProgressFraction(*progress), c.fraction);
    EXPECT_EQ(WideToUtf8(SelfProgressText(*progress)), WideToUtf8(c.text));
  }
}

// The gate, step by step as the refine smoke test walks it, then what holds it regardless.
TEST(SelfUpdateOutput, GateTruthTable) {
  struct Case {
    const char* name;
    bool interactive, runnerBusy, checkFinished, available, ready;
    const wchar_t* declined;
    const wchar_t* readyPrompted;
    bool downloading, handoff, dialog;
    bool pending;
  };
  const wchar_t* v = L"0.3.0.9";
  // Non-interactive cases ignore checkFinished and runnerBusy, yet an available release that was
  // never offered still holds the gate.
  const Case cases[] = {
      {"no check finished yet", true, false, false, false, false, L"", L"", false, false, false, true},
      {"check finished, nothing new", true, false, true, false, false, L"", L"", false, false, false, false},
      {"available, not offered", true, false, true, true, false, L"", L"", false, false, false, true},
      {"available, declined", true, false, true, true, false, v, L"", false, false, false, false},
      {"ready, not offered", true, false, true, true, true, v, L"", false, false, false, true},
      {"ready, offered", true, false, true, true, true, v, v, false, false, false, false},
      {"a check runs", true, true, true, false, false, L"", L"", false, false, false, true},
      {"smoke test: no check to wait for", false, true, false, false, false, L"", L"", false, false, false, false},
      {"smoke test: available, not offered", false, false, false, true, false, L"", L"", false, false, false, true},
      {"download runs", false, false, true, true, false, v, L"", true, false, false, true},
      {"hand-off runs", false, false, true, true, true, v, v, false, true, false, true},
      {"dialog open", false, false, true, false, false, L"", L"", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelfUpdateState s;
    s.releaseVersion = v;
    s.checkFinished = c.checkFinished;
    s.available = c.available;
    s.ready = c.ready;
    s.declinedVersion = c.declined;
    s.readyPromptedVersion = c.readyPrompted;
    s.downloading = c.downloading;
    s.handoffRunning = c.handoff;
    s.dialogOpen = c.dialog;
    EXPECT_EQ(LauncherUpdatePendingFor(s, c.interactive, c.runnerBusy), c.pending);
  }
}

TEST(SelfUpdateOutput, HandoffFileFirstLine) {
  EXPECT_TRUE(HandoffNamesProcess("4242\n0123456789abcdef0123456789abcdef", 4242));
  EXPECT_TRUE(HandoffNamesProcess("4242", 4242));
  // The first line must equal the id exactly: a longer number, or a CR before the LF, fails.
  EXPECT_FALSE(HandoffNamesProcess("42420\ntoken", 4242));
  EXPECT_FALSE(HandoffNamesProcess("4243\n4242", 4242));
  EXPECT_FALSE(HandoffNamesProcess("4242\r\ntoken", 4242));
  EXPECT_FALSE(HandoffNamesProcess("", 4242));
}

TEST(SelfUpdateOutput, ReadyMarkerBytes) {
  EXPECT_EQ(ReadyMarkerBytes(L"0.3.0.10", 1234, L"0123456789abcdef0123456789abcdef"),
            "0.3.0.10|1234|0123456789abcdef0123456789abcdef");
  // Each character's low byte, no line end.
  EXPECT_EQ(ReadyMarkerBytes(L"1.\u0141", 7, L"t"), "1.\x41|7|t");
}

TEST(SelfUpdateTexts, LanguagePickedExactly) {
  EXPECT_EQ(WideToUtf8(SelfUpdateMessage(SelfUpdateText::kGateStatus, L"es")),
            "Comprobando primero la actualizaci\xc3\xb3n del launcher\xe2\x80\xa6");
  EXPECT_EQ(SelfUpdateMessage(SelfUpdateText::kGateStatus, L"en"),
            L"Checking the launcher update first\u2026");
  // Only "es" and "en" match exactly. Any other code, even one differing only in case or region,
  // gets the Portuguese text.
  for (const wchar_t* other : {L"pt", L"ES", L"en-US", L""}) {
    EXPECT_EQ(WideToUtf8(SelfUpdateMessage(SelfUpdateText::kGateStatus, other)),
              "Verificando primeiro a atualiza\xc3\xa7\xc3\xa3o do launcher\xe2\x80\xa6");
  }
}

TEST(SelfUpdateTexts, DialogForBothQuestions) {
  LauncherUpdateDialogTexts offer = LauncherUpdateDialogFor(false, L"en", L"0.3.0.11");
  EXPECT_EQ(offer.result, 1002);
  EXPECT_EQ(offer.version, L"0.3.0.11");
  EXPECT_EQ(offer.title, L"New launcher version available");
  EXPECT_EQ(offer.yesText, L"Update launcher");
  EXPECT_EQ(offer.noText, L"Not now");
  EXPECT_EQ(offer.caption, L"Launcher update");
  EXPECT_EQ(offer.body,
            L"A Lumvik Launcher update is available. Download it now, before updating the game?\n\n"
            L"Once the download finishes, you can restart the launcher to install the new version.");
  // The restart question (ready true) has its own title and buttons in each language.
  LauncherUpdateDialogTexts restart = LauncherUpdateDialogFor(true, L"pt", L"0.3.0.11");
  EXPECT_EQ(WideToUtf8(restart.title), "Atualiza\xc3\xa7\xc3\xa3o pronta para instalar");
  EXPECT_EQ(restart.yesText, L"Reiniciar agora");
  EXPECT_EQ(WideToUtf8(restart.noText), "Agora n\xc3\xa3o");
  LauncherUpdateDialogTexts es = LauncherUpdateDialogFor(true, L"es", L"1");
  EXPECT_EQ(WideToUtf8(es.body.substr(0, 25)), "La descarga est\xc3\xa1 completa");
  EXPECT_NE(es.body.find(L"\n\nSe conservar\u00e1n"), std::wstring::npos);
}

}  // namespace
}  // namespace lumvik::launcher
