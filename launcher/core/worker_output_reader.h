// The reader thread of a visible worker run: it only reads the pipe and posts each line, then
// the exit code, to the main window.
#pragma once

#include <windows.h>

namespace lumvik::launcher {

using PostFunction = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

struct WorkerReaderArgs {
  HANDLE readEnd = nullptr;  // closed by the reader
  HANDLE process = nullptr;  // waited on, not closed; the UI thread owns it
  HWND window = nullptr;
  PostFunction post = PostMessageW;  // tests put a failing poster here
};

// Thread body; takes ownership of the heap WorkerReaderArgs. The complete lines of each read go
// to the window as one WM_WORKER_LINE with a heap WorkerLineBatch (freed here when the post
// fails); at the end WM_WORKER_EXITED carries the exit code (1 when it cannot be read), retried
// while the window exists, since a run whose end never arrives would stay "running" for ever.
DWORD WINAPI WorkerOutputReader(LPVOID args);

}  // namespace lumvik::launcher
