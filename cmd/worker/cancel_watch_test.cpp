#include "cmd/worker/cancel_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"

namespace lumvik::worker {
namespace {

using lumvik::testing::ScratchFolder;

TEST(CancelWatch, FileCreatedDuringTheRunEndsIt) {
  ScratchFolder dir;
  const std::string flag = dir / "cancel.flag";
  auto [ctx, cancel] = WithCancelCause(Context());
  {
    CancelWatch watch;
    watch.monitorCancellation(ctx, cancel, flag);
    EXPECT_FALSE(ctx.Done()) << "no file at the start: the run goes on";
    // Polls that find nothing leave the run alone; a busy machine can only make this weaker.
    EXPECT_EQ(WaitForSingleObject(ctx.DoneEvent(), 2 * kCancelPollMs), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_OK(lumvik::testing::WriteWholeFile(flag, ""));
    // The limit only keeps a poll that never looks again from hanging the program.
    EXPECT_EQ(WaitForSingleObject(ctx.DoneEvent(), 30000), WAIT_OBJECT_0) << "the poll never saw the file";
    cancel(Error::New("the test stopped waiting"));  // the first cause wins: a no-op once the poll ended the run
    EXPECT_EQ(ctx.Cause().kind(), Error::Kind::kCanceled) << ctx.Cause().Text();
  }
}

TEST(CancelWatch, AFolderAtThePathCountsToo) {
  ScratchFolder dir;
  auto [ctx, cancel] = WithCancelCause(Context());
  {
    CancelWatch watch;
    watch.monitorCancellation(ctx, cancel, dir / "cancel.flag");
    ASSERT_TRUE(CreateDirectoryW((dir.widePath() + L"\\cancel.flag").c_str(), nullptr));
    EXPECT_EQ(WaitForSingleObject(ctx.DoneEvent(), 30000), WAIT_OBJECT_0) << "the poll never saw the folder";
    cancel(Error::New("the test stopped waiting"));
    EXPECT_EQ(ctx.Cause().kind(), Error::Kind::kCanceled) << ctx.Cause().Text();
  }
}

TEST(CancelWatch, EndsWithTheRunContext) {
  ScratchFolder dir;
  auto [ctx, cancel] = WithCancelCause(Context());
  {
    CancelWatch watch;
    watch.monitorCancellation(ctx, cancel, dir / "never.flag");
    cancel();
  }  // joins the poll: one that ignored the context would keep this test from ending
  EXPECT_EQ(ctx.Cause().kind(), Error::Kind::kCanceled);
}

}  // namespace
}  // namespace lumvik::worker
