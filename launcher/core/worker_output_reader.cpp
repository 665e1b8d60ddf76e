/*
 * Runs on its own thread. It reads the worker's pipe, splits the bytes into whole lines, converts
 * each from UTF-8 and posts each read's lines to the window as one batch. When the pipe ends, it
 * waits for the process and posts its exit code.
 */
#include "launcher/core/worker_output_reader.h"

#include <chrono>
#include <memory>
#include <string>

#include "launcher/core/child_text.h"
#include "launcher/core/output_lines.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {

DWORD WINAPI WorkerOutputReader(LPVOID raw) {
  std::unique_ptr<WorkerReaderArgs> args(static_cast<WorkerReaderArgs*>(raw));
  OutputLineSplitter splitter;
  char chunk[4096];
  DWORD got = 0;
  auto previous = std::chrono::steady_clock::now();
  // The loop ends on a read failure or a zero-byte read, as when the worker's write end closes.
  while (ReadFile(args->readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> lines = splitter.Feed(std::string_view(chunk, got));
    if (!lines.empty()) {
      auto batch = std::make_unique<WorkerLineBatch>();
      batch->reserve(lines.size());
      for (const std::string& line : lines) batch->push_back(Utf8ToWide(line));
      // When the post fails, the batch stays owned here and is freed, so those lines are lost.
      if (args->post(args->window, WM_WORKER_LINE, 0, reinterpret_cast<LPARAM>(batch.get()))) {
        batch.release();  // HandleWorkerLineMessage frees it after handling
      }
    }
    // LineGatherDelay may sleep between reads, so more lines gather into each post.
    const auto gather = LineGatherDelay(got, sizeof chunk, now - previous);
    if (gather.count() > 0) Sleep(static_cast<DWORD>(gather.count()));
    previous = now;
  }
  CloseHandle(args->readEnd);
  WaitForSingleObject(args->process, INFINITE);
  DWORD code = 1;
  // An exit code that cannot be read is reported as 1.
  if (!GetExitCodeProcess(args->process, &code)) code = 1;
  while (!args->post(args->window, WM_WORKER_EXITED, code, 0)) {
    if (!IsWindow(args->window)) break;
    Sleep(20);  // a full queue drains as the UI thread handles the lines before it
  }
  return 0;
}

}  // namespace lumvik::launcher
