/*
 * Runs run() end to end with a CaptureOutput and checks the exit code and the single final line
 * for refused options, a cancel file present at start, a failing cancel probe, and an output that
 * rejects every write.
 */
#include "cmd/worker/run.h"

#include <gtest/gtest.h>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"

namespace lumvik::worker {
namespace {

class CaptureOutput : public LineOutput {
 public:
  std::vector<std::string> lines;
  bool broken = false;
  Error Write(std::string_view bytes) override {
    if (broken) return Error::New("pipe closed");
    lines.emplace_back(bytes);
    return Error();
  }
};

const std::string kPin(64, 'b');

// No arguments at all: the mode check refuses first.
TEST(Run, RefusedCommandLineExitsTwo) {
  CaptureOutput out;
  EXPECT_EQ(run(Context(), {}, out), kExitRefused);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "ERROR\tmode deve ser check, inspect, verify ou update\n");
}

// The cancel file exists before start, so the run ends cancelled without touching the missing root
// and writes only the generic warning.
TEST(Run, CancelFileAtStartEndsBeforeTheRoot) {
  lumvik::testing::ScratchFolder dir;
  const std::string cancel = dir / "cancel.flag";
  ASSERT_OK(lumvik::testing::WriteWholeFile(cancel, ""));
  CaptureOutput out;
  int code = run(Context(),
                 {"-mode", "verify", "-root", "C:\\nao\\existe", "-architecture", "x64", "-manifest",
                  "https://h/m.json", "-sha256", kPin, "-cancel-file", cancel},
                 out);
  EXPECT_EQ(code, kExitFailure);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0],
            "ERROR\toperação cancelada; verifique a instalação antes de jogar: context canceled\n");
}

// The probe's error becomes the cancel cause and is joined with "context canceled" in place of the
// generic warning.
TEST(Run, FailedCancelProbeJoinsItsCauseAndTheFailure) {
  CaptureOutput out;
  // A name the file system refuses: the probe fails for a reason other than "not found".
  int code = run(Context(),
                 {"-mode", "update", "-root", "C:\\jogo", "-architecture", "x86", "-manifest",
                  "https://h/m.json", "-sha256", kPin, "-cancel-file", "C:\\x\\a<b|c"},
                 out);
  EXPECT_EQ(code, kExitFailure);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0].rfind("ERROR\tverificar cancelamento: ", 0), 0u) << out.lines[0];
  EXPECT_NE(out.lines[0].find(" context canceled\n"), std::string::npos) << out.lines[0];
  EXPECT_EQ(out.lines[0].find("operação cancelada"), std::string::npos);
}

TEST(Run, UnwritableFinalLineFails) {
  CaptureOutput out;
  out.broken = true;
  // The check either fails or cannot write its CHECK line; both give 1.
  EXPECT_EQ(run(Context(), {"-mode", "check", "-architecture", "x64", "-catalog", "https://h/l.json"}, out),
            kExitFailure);
  // The mode is case-sensitive, and refusal exits 2 even though the ERROR line cannot be written.
  EXPECT_EQ(run(Context(), {"-mode", "CHECK"}, out), kExitRefused);
}

}  // namespace
}  // namespace lumvik::worker
