/*
 * Tests the overall-progress arithmetic, the block transfer reader and the pause wait. SinkLog
 * stores every record a reporter sends. PiecesReader serves a scripted list of byte counts filled
 * with 'x', then returns a tail error, and remembers the largest capacity it was asked for. The
 * tests use this to check piece sizes, body-length handling and error pass-through.
 */
#include "internal/release/progress.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"

namespace lumvik::release {
namespace {

struct SinkLog {
  std::vector<Progress> records;
  // The lambda captures this, so the SinkLog must outlive every context that holds its sink.
  ProgressSink sink() {
    return [this](const Progress& p) { records.push_back(p); };
  }
};

TEST(Fraction, Bounds) {
  EXPECT_EQ(fraction(0, 10, 9000), 0);
  EXPECT_EQ(fraction(5, 0, 9000), 0);
  EXPECT_EQ(fraction(-1, 10, 9000), 0);
  EXPECT_EQ(fraction(10, 10, 9000), 9000);
  EXPECT_EQ(fraction(11, 10, 9000), 9000);
  EXPECT_EQ(fraction(1, 3, 900), 300);
  EXPECT_EQ(fraction(2, 3, 900), 600);
}

TEST(Overall, PreparationApplyAndComplete) {
  SinkLog log;
  Context ctx = WithProgress(Context(), log.sink());
  // A total of 9000 makes prepared bytes and the overall scale match one to one: advancing 4500
  // gives 4500.
  beginOverall(ctx, 9000);
  advanceOverall(ctx, 4500);
  Progress r;
  r.Phase = "checking";
  ReportProgress(ctx, r);
  EXPECT_EQ(log.records.back().OverallDone, 4500);
  EXPECT_EQ(log.records.back().OverallTotal, 10000);

  // a block in flight with 1,000 of its bytes received
  ReporterOf(ctx)->incoming = 1000;
  ReportProgress(ctx, r);
  EXPECT_EQ(log.records.back().OverallDone, 5500);

  // a lower computed value keeps the last one sent
  ReporterOf(ctx)->incoming = 0;
  ReportProgress(ctx, r);
  EXPECT_EQ(log.records.back().OverallDone, 5500);

  // Preparation then stands at 9000. Applying 1 of 3 adds 300, 3 of 3 adds the full 900, and
  // complete takes the value to 10000.
  finishPreparation(ctx);
  Progress apply;
  apply.Phase = "applying";
  apply.Unit = "files";
  apply.TotalBytes = 3;
  apply.DoneBytes = 1;
  ReportProgress(ctx, apply);
  EXPECT_EQ(log.records.back().OverallDone, 9300);
  apply.DoneBytes = 3;
  ReportProgress(ctx, apply);
  EXPECT_EQ(log.records.back().OverallDone, 9900);
  Progress done;
  done.Phase = "complete";
  ReportProgress(ctx, done);
  EXPECT_EQ(log.records.back().OverallDone, 10000);
}

TEST(Overall, ZeroTotalStaysZeroUntilFinished) {
  SinkLog log;
  Context ctx = WithProgress(Context(), log.sink());
  // A zero total makes advanceOverall add nothing and fraction return 0, until finishPreparation
  // raises the value to 9000.
  beginOverall(ctx, 0);
  advanceOverall(ctx, 100);
  Progress r;
  ReportProgress(ctx, r);
  EXPECT_EQ(log.records.back().OverallDone, 0);
  finishPreparation(ctx);
  ReportProgress(ctx, r);
  EXPECT_EQ(log.records.back().OverallDone, 9000);
}

TEST(Overall, WithoutTrackingRecordsKeepTheirOwnValues) {
  SinkLog log;
  Context ctx = WithProgress(Context(), log.sink());
  Progress r;
  r.OverallDone = 42;
  r.OverallTotal = 7;
  // Without beginOverall, tracking is off, so the record's own overall fields pass through
  // unchanged.
  ReportProgress(ctx, r);
  EXPECT_EQ(log.records.back().OverallDone, 42);
  EXPECT_EQ(log.records.back().OverallTotal, 7);
  Progress none;
  ReportProgress(Context(), none);  // no reporter: nothing happens
}

class PiecesReader : public Reader {
 public:
  explicit PiecesReader(std::vector<std::size_t> pieces, Error tail = Error::EndOfFile())
      : pieces_(std::move(pieces)), tail_(std::move(tail)) {}
  // A piece larger than capacity is served over several calls. After the last piece, every call
  // returns tail_ with zero bytes.
  Error Read(void* buffer, std::size_t capacity, std::size_t* got) override {
    maxAsked = std::max(maxAsked, capacity);
    if (next_ == pieces_.size()) {
      *got = 0;
      return tail_;
    }
    std::size_t n = std::min(capacity, pieces_[next_]);
    pieces_[next_] -= n;
    if (pieces_[next_] == 0) ++next_;
    std::memset(buffer, 'x', n);
    *got = n;
    return Error();
  }
  std::size_t maxAsked = 0;

 private:
  std::vector<std::size_t> pieces_;
  std::size_t next_ = 0;
  Error tail_;
};

TEST(ReadTransfer, ShortLongAndFailedBodies) {
  SinkLog log;
  Context ctx = WithProgress(Context(), log.sink());
  // Position 4,194,304 of 10,000,000 shifts DoneBytes and sets TotalBytes for every transfer
  // record.
  ctx = WithTransferPosition(WithTransferFile(ctx, "data/a.bin"), 4194304, 10000000);
  PiecesReader exact({70000, 70000});
  // The earlier contents must be replaced, not kept or appended to.
  std::string data = "left over from an earlier block";
  ASSERT_OK(readTransfer(ctx, exact, 140000, data));
  EXPECT_EQ(data.size(), 140000u);
  EXPECT_EQ(data, std::string(140000, 'x'));
  EXPECT_LE(exact.maxAsked, 65536u);
  ASSERT_GE(log.records.size(), 2u);
  EXPECT_EQ(log.records.front().Phase, "transfer");
  EXPECT_EQ(log.records.front().Unit, "file");
  EXPECT_EQ(log.records.front().File, "data/a.bin");
  EXPECT_EQ(log.records.front().DoneBytes, 4194304);
  EXPECT_EQ(log.records.back().DoneBytes, 4194304 + 140000);
  EXPECT_EQ(log.records.back().TotalBytes, 10000000);
  // The reporter started at zero, so DownloadedBytes counts only this call's 140,000 bytes.
  EXPECT_EQ(log.records.back().DownloadedBytes, 140000);

  PiecesReader shortBody({100});
  ASSERT_OK(readTransfer(ctx, shortBody, 1000, data));
  EXPECT_EQ(data.size(), 100u) << "the buffer is reused, never appended to";

  PiecesReader longBody({5000});
  ASSERT_OK(readTransfer(ctx, longBody, 1000, data));
  EXPECT_EQ(data.size(), 1001u) << "never more than size + 1 bytes";

  // After 10 bytes, a tail error other than end of file comes back unchanged.
  PiecesReader failing({10}, Error::New("connection reset"));
  Error e = readTransfer(ctx, failing, 1000, data);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "connection reset");
}

TEST(ReadTransfer, EndedContextStopsTheRead) {
  auto [ctx, cancel] = WithCancelCause(Context());
  // The context is canceled before the read loop's first check, so no byte is read.
  cancel();
  PiecesReader body({10});
  std::string data;
  Error e = readTransfer(ctx, body, 10, data);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.IsCanceled());
}

TEST(WaitIfPaused, PausesWhileTheFileExistsThenResumes) {
  lumvik::testing::ScratchFolder dir;
  const std::string pause = dir / "pause.flag";
  const std::wstring wpause = Utf8ToWide(pause);
  SinkLog log;
  // The folder is removed once the pause is reported, however slowly this machine gets there.
  HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Context ctx = WithPauseFile(WithProgress(Context(),
                                           [&log, paused](const Progress& p) {
                                             log.records.push_back(p);
                                             if (p.Phase == "paused") SetEvent(paused);
                                           }),
                              pause);
  Progress last;
  last.Phase = "downloading";
  last.File = "a.bin";
  last.BytesPerSecond = 999;
  ReportProgress(ctx, last);

  EXPECT_OK(WaitIfPaused(ctx));
  EXPECT_EQ(log.records.size(), 1u) << "no pause file: no record";

  // a folder at the path pauses as well
  ASSERT_TRUE(CreateDirectoryW(wpause.c_str(), nullptr));
  std::thread remover([&] {
    WaitForSingleObject(paused, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    RemoveDirectoryW(wpause.c_str());
  });
  EXPECT_OK(WaitIfPaused(ctx));
  remover.join();
  CloseHandle(paused);
  // The three records are the downloading one, paused and resumed. Paused keeps File from the last
  // record but zeroes the speed.
  ASSERT_EQ(log.records.size(), 3u);
  EXPECT_EQ(log.records[1].Phase, "paused");
  EXPECT_EQ(log.records[1].File, "a.bin");
  EXPECT_EQ(log.records[1].BytesPerSecond, 0);
  EXPECT_EQ(log.records[2].Phase, "resumed");
  EXPECT_EQ(log.records[2].BytesPerSecond, 0);
}

// Cancelling after 150 ms, while an empty pause file exists, ends the wait with a canceled error.
// A path containing '<' fails to query with an error other than not found, so it comes back under
// the pause prefix.
TEST(WaitIfPaused, CancelWhilePausedAndProbeFailure) {
  lumvik::testing::ScratchFolder dir;
  const std::string pause = dir / "pause.flag";
  ASSERT_OK(lumvik::testing::WriteWholeFile(pause, ""));
  auto [base, cancel] = WithCancelCause(Context());
  Context ctx = WithPauseFile(base, pause);
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel();
  });
  Error e = WaitIfPaused(ctx);
  canceller.join();
  EXPECT_TRUE(e.IsCanceled());

  Error probe = WaitIfPaused(WithPauseFile(Context(), "C:\\x\\a<b"));
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe.Text().rfind("verificar pausa: ", 0), 0u) << probe.Text();
}

}  // namespace
}  // namespace lumvik::release
