#include "cmd/worker/cancel_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "common/text.h"

namespace lumvik::worker {
namespace {

std::wstring tempFile(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  return std::wstring(buf) + name;
}

TEST(CancelWatch, FileCreatedDuringTheRunEndsItWithinAPoll) {
  std::wstring path = tempFile(L"lumvik-cancel-watch.flag");
  DeleteFileW(path.c_str());
  auto [ctx, cancel] = WithCancelCause(Context());
  {
    CancelWatch watch;
    watch.monitorCancellation(ctx, cancel, WideToUtf8(path));
    EXPECT_FALSE(ctx.Done());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ctx.Done());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    auto start = std::chrono::steady_clock::now();
    WaitForSingleObject(ctx.DoneEvent(), 5000);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(ctx.Done());
    EXPECT_LT(took, std::chrono::milliseconds(2000));  // a poll is 200 ms; the wait's limit is 5 s
    EXPECT_EQ(ctx.Cause().kind(), Error::Kind::kCanceled) << "an existing file is a plain cancel";
  }
  DeleteFileW(path.c_str());
}

TEST(CancelWatch, EndsWithTheRunContext) {
  auto [ctx, cancel] = WithCancelCause(Context());
  auto start = std::chrono::steady_clock::now();
  {
    CancelWatch watch;
    watch.monitorCancellation(ctx, cancel, WideToUtf8(tempFile(L"lumvik-never.flag")));
    cancel();
  }  // joins the poll
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace lumvik::worker
