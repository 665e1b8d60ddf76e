#include "launcher/core/worker_output_reader.h"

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
  while (ReadFile(args->readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    for (const std::string& line : splitter.Feed(std::string_view(chunk, got))) {
      auto text = std::make_unique<std::wstring>(Utf8ToWide(line));
      if (args->post(args->window, WM_WORKER_LINE, 0, reinterpret_cast<LPARAM>(text.get()))) {
        text.release();  // the window procedure deletes it after handling
      }
    }
  }
  CloseHandle(args->readEnd);
  WaitForSingleObject(args->process, INFINITE);
  DWORD code = 1;
  if (!GetExitCodeProcess(args->process, &code)) code = 1;
  while (!args->post(args->window, WM_WORKER_EXITED, code, 0)) {
    if (!IsWindow(args->window)) break;
    Sleep(20);  // a full queue drains as the UI thread handles the lines before it
  }
  return 0;
}

}  // namespace lumvik::launcher
