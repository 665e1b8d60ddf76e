// Starting, pausing, cancelling and ending the visible worker runs, and the game-update prompt
// that leads into one.
#pragma once

#include <windows.h>

namespace lumvik::launcher {

// Mode "verify" with the verify flag, else "update"; the install flag marks an installation.
void StartWorkerRun(bool verify, bool install);
void TogglePause();
void CancelWorkerRun();
// The run end, on WM_WORKER_EXITED (the worker's exit code).
void FinishWorkerRun(DWORD exitCode);
void PromptGameUpdate(bool beforePlay);

}  // namespace lumvik::launcher
