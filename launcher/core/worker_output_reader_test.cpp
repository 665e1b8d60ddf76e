#include "launcher/core/worker_output_reader.h"

#include <atomic>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "launcher/core/child_text.h"
#include "launcher/core/testing/child_standin.h"
#include "launcher/core/testing/message_window.h"

namespace lumvik::launcher {
namespace {

struct ReaderRun {
  StartedChild child;
  HANDLE thread = nullptr;
  ~ReaderRun() {
    if (thread != nullptr) {
      WaitForSingleObject(thread, 10000);
      CloseHandle(thread);
    }
  }
};

// Starts the stand-in with these steps and a reader posting to the window.
void StartReader(ReaderRun& run, HWND window, const std::vector<std::wstring>& steps,
                 PostFunction post = PostMessageW) {
  std::wstring program = testing::StandInPath();
  std::wstring line = QuoteArgument(program) + L" --steps";
  for (const auto& s : steps) line += L" " + QuoteArgument(s);
  run.child = StartHiddenChild({program, line});
  ASSERT_TRUE(run.child.ok());
  auto* args = new WorkerReaderArgs{run.child.output.release(), run.child.process.get(), window,
                                    post};
  run.thread = CreateThread(nullptr, 0, WorkerOutputReader, args, 0, nullptr);
  ASSERT_NE(run.thread, nullptr);
  ASSERT_TRUE(run.child.Resume());
}

TEST(WorkerOutputReader, PostsCompleteLinesThenTheExitCode) {
  testing::MessageWindow window;
  window.handleLines = false;
  ReaderRun run;
  StartReader(run, window.hwnd,
              {L"raw PROGRESS\\tchecking", L"sleep 100", L"print \\t1\\t2\\tf",
               L"print with cr\\r", L"fill 70000", L"print ", L"print \\xC3\\xA7\\xFF",
               L"raw partial", L"exit 3"});
  ASSERT_TRUE(window.PumpUntil([&] { return !window.exitCodes.empty(); }));
  ASSERT_EQ(window.lines.size(), 4u);
  EXPECT_EQ(window.lines[0], L"PROGRESS\tchecking\t1\t2\tf");  // one line across two reads
  EXPECT_EQ(window.lines[1], L"with cr\r");
  // The overlong line's first 64 KiB are dropped; its tail arrives as a line of its own.
  EXPECT_GT(window.lines[2].size(), 0u);
  EXPECT_LT(window.lines[2].size(), 70000u - 65536u + 4096u);
  EXPECT_EQ(window.lines[3], L"\u00e7\uFFFD");
  EXPECT_EQ(window.exitCodes, std::vector<WPARAM>{3});  // "partial" never arrives
}

// A burst that spans several reads arrives whole and in order, in fewer posts than lines.
TEST(WorkerOutputReader, BurstArrivesWholeInFewerPostsThanLines) {
  testing::MessageWindow window;
  window.handleLines = false;
  std::wstring burst = L"raw ";  // one write of about 10 KB: several reads
  std::vector<std::wstring> expected;
  for (int i = 0; i < 1000; ++i) {
    expected.push_back(L"line " + std::to_wstring(i));
    burst += expected.back() + L"\\n";
  }
  ReaderRun run;
  StartReader(run, window.hwnd, {burst, L"exit 0"});
  ASSERT_TRUE(window.PumpUntil([&] { return !window.exitCodes.empty(); }));
  EXPECT_EQ(window.lines, expected);
  EXPECT_LT(window.lineMessages, 100);
}

std::atomic<int> failedLinePosts{0};
std::atomic<int> failedExitPosts{0};

// Refuses the first line and the first three tries of the run's end, as a full queue would.
BOOL WINAPI FlakyPost(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_WORKER_LINE && failedLinePosts.fetch_add(1) == 0) return FALSE;
  if (msg == WM_WORKER_EXITED && failedExitPosts.fetch_add(1) < 3) return FALSE;
  return PostMessageW(hwnd, msg, wp, lp);
}

TEST(WorkerOutputReader, RunEndIsRetriedWhenThePostFails) {
  testing::MessageWindow window;
  window.handleLines = false;
  ReaderRun run;
  // Apart in time, so the two lines come in two reads and two posts.
  StartReader(run, window.hwnd, {L"print lost", L"sleep 500", L"print kept", L"exit 0"},
              FlakyPost);
  ASSERT_TRUE(window.PumpUntil([&] { return !window.exitCodes.empty(); }));
  EXPECT_EQ(window.lines, std::vector<std::wstring>{L"kept"});
  EXPECT_EQ(window.exitCodes, std::vector<WPARAM>{0});
  EXPECT_EQ(failedExitPosts.load(), 4);
}

// A process handle whose exit code cannot be read gives 1.
TEST(WorkerOutputReader, UnreadableExitCodeGivesOne) {
  testing::MessageWindow window;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  HANDLE signalled = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(writeEnd);
  auto* args = new WorkerReaderArgs{readEnd, signalled, window.hwnd, PostMessageW};
  HANDLE thread = CreateThread(nullptr, 0, WorkerOutputReader, args, 0, nullptr);
  ASSERT_TRUE(window.PumpUntil([&] { return !window.exitCodes.empty(); }));
  EXPECT_EQ(window.exitCodes, std::vector<WPARAM>{1});
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  CloseHandle(signalled);
}

}  // namespace
}  // namespace lumvik::launcher
