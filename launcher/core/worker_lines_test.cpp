/*
 * Feeds tab-separated worker lines to HandleWorkerLine through a recording window service whose
 * text table maps keys to Portuguese strings. Each test then checks the global run state and the
 * recorded control texts, enabled states and invalidations. SetUp and TearDown reset workerRun, so
 * no test sees another's state. FormatMiB gets checks of its own.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {
namespace {

class WorkerLines : public ::testing::Test {
 protected:
  void SetUp() override {
    workerRun = WorkerRunState{};
    // running must be true, otherwise UpdatePauseControls disables both buttons and returns before
    // touching the phase text.
    workerRun.running = true;
    // Keys missing from this table come back as the key itself, which is why a checking line later
    // reads "checking · 0%".
    window.texts = {{L"files", L"arquivos"}, {L"downloaded", L"baixados"},
                    {L"transfer", L"Baixando"}, {L"paused", L"Pausado"},
                    {L"resuming", L"Retomando"}, {L"pausing", L"Pausando"},
                    {L"completed", L"Concluído"}, {L"finalizing", L"Finalizando"},
                    {L"applying", L"Aplicando"}, {L"cancel", L"Cancelar"},
                    {L"pause", L"Pausar"}, {L"resume", L"Continuar"}};
  }
  void TearDown() override { workerRun = WorkerRunState{}; }
  testing::RecordingWindowServices window;
};

TEST_F(WorkerLines, TransferThenOverallNeverFallsAndStaysBelowOne) {
  // Trace: 50/100 gives 0.5 and 4500/10000 gives 0.45. The unit "file" is no count unit, so the
  // transfer detail shows 1048576 as 1.0 MiB/s and 5242880 as 5.0 MiB.
  HandleWorkerLine(L"PROGRESS\ttransfer\t50\t100\tfile.bin\t5242880\t1048576\tfile\t4500\t10000");
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 0.5);
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.45);
  EXPECT_EQ(workerRun.phaseText, L"Baixando \u00B7 50%");
  EXPECT_EQ(workerRun.itemText, L"file.bin");
  EXPECT_EQ(workerRun.detailText, L"1.0 MiB/s \u00B7 5.0 MiB baixados");
  EXPECT_TRUE(workerRun.pauseAllowed);
  EXPECT_TRUE(window.controlEnabled[IDC_PAUSE]);
  EXPECT_TRUE(window.controlEnabled[IDC_CANCEL_RUN]);
  EXPECT_EQ(window.controlTexts[IDC_PAUSE], L"Pausar");

  // 4000/10000 = 0.4 is below 0.45, so the overall fraction does not fall.
  HandleWorkerLine(L"PROGRESS\ttransfer\t60\t100\tfile.bin\t5242880\t0\tfile\t4000\t10000");
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.45);
  // 10000/10000 clamps to 0.999. Only the DONE line below brings it to 1.0.
  HandleWorkerLine(L"PROGRESS\ttransfer\t60\t100\tfile.bin\t5242880\t0\tfile\t10000\t10000");
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.999);
  HandleWorkerLine(L"DONE\t1.2.3.4");
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 1.0);
  EXPECT_TRUE(workerRun.doneSeen);
  EXPECT_EQ(workerRun.installedVersion, L"1.2.3.4");
  EXPECT_EQ(workerRun.phaseText, L"Concluído");
}

TEST_F(WorkerLines, PausedWithAndWithoutTheRequest) {
  // A paused line with pauseRequested set shows "Pausado" and a zero speed, and the pause button
  // then offers resume.
  const wchar_t* paused = L"PROGRESS\tpaused\t60\t100\tfile.bin\t6291456\t0\tfile\t5400\t10000";
  workerRun.pauseRequested = true;
  HandleWorkerLine(paused);
  EXPECT_TRUE(workerRun.paused);
  EXPECT_EQ(workerRun.phaseText, L"Pausado");
  EXPECT_EQ(workerRun.detailText, L"0.0 MiB/s \u00B7 6.0 MiB baixados");
  EXPECT_EQ(window.controlTexts[IDC_PAUSE], L"Continuar");

  workerRun.pauseRequested = false;  // the player pressed resume
  // The same paused line without a request reads as resuming.
  HandleWorkerLine(paused);
  EXPECT_EQ(workerRun.phaseText, L"Retomando");
  // Set by hand, since no ordinary line came earlier in this test to save it.
  workerRun.phaseTextBeforePause = L"Baixando \u00B7 60%";
  HandleWorkerLine(L"PROGRESS\tresumed\t60\t100\tfile.bin\t6291456\t0\tfile\t5400\t10000");
  EXPECT_FALSE(workerRun.paused);
  EXPECT_EQ(workerRun.phaseText, L"Baixando \u00B7 60%");
}

TEST_F(WorkerLines, ApplyingCountsFilesAndWithdrawsAPendingPause) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // A real file in the temp folder, so its deletion can be checked on disk.
  workerRun.pauseFlagPath = std::wstring(folder) + L"lumvik-lines-pause.flag";
  HANDLE h = CreateFileW(workerRun.pauseFlagPath.c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  workerRun.pauseRequested = true;
  workerRun.pauseAllowed = true;
  // applying cannot pause, so the pending pause is withdrawn and the flag deleted. The unit
  // "files" gives the count detail, and 1/4 gives 25%.
  HandleWorkerLine(L"PROGRESS\tapplying\t1\t4\tdata/realm.data\t0\t0\tfiles");
  EXPECT_EQ(workerRun.detailText, L"1 / 4 arquivos");
  EXPECT_EQ(workerRun.phaseText, L"Aplicando \u00B7 25%");
  EXPECT_FALSE(workerRun.pauseAllowed);
  EXPECT_FALSE(workerRun.pauseRequested);
  EXPECT_FALSE(window.controlEnabled[IDC_PAUSE]);
  EXPECT_EQ(GetFileAttributesW(workerRun.pauseFlagPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WorkerLines, FinalizingEmptyItemAndSizes) {
  // The unit is empty, so sizes are shown: 1 byte rounds to 0.0 MiB. The overall fraction is
  // 9900/10000 = 0.99.
  HandleWorkerLine(L"PROGRESS\tfinalizing\t1\t1\t\t50\t0\t\t9900\t10000");
  EXPECT_EQ(workerRun.phaseText, L"Finalizando \u00B7 100%");
  EXPECT_EQ(workerRun.itemText, L"");
  EXPECT_EQ(workerRun.detailText, L"0.0 MiB / 0.0 MiB");
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.99);
}

TEST_F(WorkerLines, BadNumbersChangeNothingButControlsRefresh) {
  workerRun.phaseText = L"before";
  workerRun.phaseFraction = 0.3;
  // "abc" as done stops the handling before any change, yet the controls refresh and one
  // invalidation is recorded.
  HandleWorkerLine(L"PROGRESS\tchecking\tabc\t100\tf\t0\t0\t\t0\t0");
  EXPECT_EQ(workerRun.phaseText, L"before");
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 0.3);
  EXPECT_EQ(window.controlTexts[IDC_PAUSE], L"Pausar");
  EXPECT_EQ(window.invalidations, 1);
  // Only five fields, and the done value overflows, so nothing changes.
  HandleWorkerLine(L"PROGRESS\tchecking\t1e999\t100\tf");  // out of range
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 0.3);
}

// "nan" and "inf" read as numbers; none of them may reach the fractions or the texts.
TEST_F(WorkerLines, NotANumberAndInfinityAreClamped) {
  // nan/100 clamps to 0. The overall NaN also clamps to 0, which is not above the current 0.
  // FormatMiB shows NaN as 0.0.
  HandleWorkerLine(L"PROGRESS\tchecking\tnan\t100\tf\t0\t0\t\tnan\t10000");
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 0);
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0);
  EXPECT_EQ(workerRun.phaseText, L"checking \u00B7 0%");
  EXPECT_EQ(workerRun.detailText, L"0.0 MiB / 0.0 MiB");
  // inf/100 is infinite, so it clamps to 1 for the phase and to 0.999 overall.
  HandleWorkerLine(L"PROGRESS\tchecking\tinf\t100\tf\t0\t0\t\tinf\t10000");
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 1);
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.999);
  // inf/inf is NaN, so the phase drops to 0. The overall fraction stays at 0.999 because it never
  // falls.
  HandleWorkerLine(L"PROGRESS\tchecking\tinf\tinf\tf\t0\t0\t\tinf\tinf");
  EXPECT_DOUBLE_EQ(workerRun.phaseFraction, 0);
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 0.999);
  HandleWorkerLine(L"PROGRESS\ttransfer\t1\t2\tf\tnan\tinf\tfile\t0\t0");
  EXPECT_EQ(workerRun.detailText, L"0.0 MiB/s \u00B7 0.0 MiB baixados");
}

TEST_F(WorkerLines, ErrorDoneAndCancelTexts) {
  workerRun.cancelRequested = true;
  // Cancel text overrides the checking phase, and a pending cancel disables the cancel button.
  HandleWorkerLine(L"PROGRESS\tchecking\t1\t2\tf");
  EXPECT_EQ(workerRun.phaseText, L"Cancelar\u2026");
  EXPECT_FALSE(window.controlEnabled[IDC_CANCEL_RUN]);
  // ERROR clears the cancel request and shows its message as both the phase text and the status
  // text.
  HandleWorkerLine(L"ERROR\tTest error");
  EXPECT_EQ(workerRun.phaseText, L"Test error");
  EXPECT_EQ(window.statusText, L"Test error");
  EXPECT_FALSE(workerRun.cancelRequested);
  HandleWorkerLine(L"DONE");
  EXPECT_TRUE(workerRun.doneSeen);
  EXPECT_EQ(workerRun.installedVersion, L"");
  EXPECT_DOUBLE_EQ(workerRun.overallFraction, 1.0);
  // The unknown kind leaves the DONE text in place.
  HandleWorkerLine(L"CHECK\t1\t2");  // not a run line: only the controls refresh
  EXPECT_EQ(workerRun.phaseText, L"Concluído");
}

TEST(FormatMiB, OneDecimalWithAPoint) {
  EXPECT_EQ(FormatMiB(5242880), L"5.0 MiB");
  EXPECT_EQ(FormatMiB(0), L"0.0 MiB");
  EXPECT_EQ(FormatMiB(1572864), L"1.5 MiB");
  // 1e300 * 1e300 overflows to infinity, which shows as 0.0.
  EXPECT_EQ(FormatMiB(1e300 * 1e300), L"0.0 MiB");
}

}  // namespace
}  // namespace lumvik::launcher
