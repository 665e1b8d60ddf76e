// The one visible worker run (verify, update, installation) as the UI thread sees it, and the
// handling of the lines the worker prints.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"

namespace lumvik::launcher {

// Private messages of the main window that the runs and the check post.
inline constexpr UINT WM_WORKER_LINE = 0x800A;             // lParam: heap WorkerLineBatch*, owned by the receiver
inline constexpr UINT WM_WORKER_EXITED = 0x800B;           // wParam: the worker's exit code
inline constexpr UINT WM_PROMPT_GAME_UPDATE = 0x800C;
inline constexpr UINT WM_CHECK_BEFORE_PLAY_DONE = 0x800D;
// Controls of the main window that the run changes.
inline constexpr int IDC_CANCEL_RUN = 110;
inline constexpr int IDC_ARCH_X86 = 122;
inline constexpr int IDC_ARCH_X64 = 123;
inline constexpr int IDC_PAUSE = 132;
inline constexpr int IDC_DIALOG_YES = 1001;

// The complete lines of one read of the worker's pipe, in the order the worker printed them.
// One message per read, not per line: under Wine each post and each wake of the UI thread costs
// far more than handling the line.
using WorkerLineBatch = std::vector<std::wstring>;

struct WorkerRunState {
  bool running = false;
  bool closeRequested = false;
  bool doneSeen = false;
  bool configureAfterInstall = false;
  double phaseFraction = 0;    // 0..1
  double overallFraction = 0;  // 0..1, never lowered during a run; 1.0 only after DONE
  UniqueHandle job;
  UniqueHandle process;
  UniqueHandle readerThread;
  std::wstring phaseText;
  std::wstring detailText;
  std::wstring itemText;
  std::wstring installedVersion;
  std::wstring pauseFlagPath;
  std::wstring cancelFlagPath;
  std::wstring phaseTextBeforePause;
  bool pauseRequested = false;
  bool paused = false;
  bool pauseAllowed = false;
  bool cancelRequested = false;
};

extern WorkerRunState workerRun;

// Applies one worker line (PROGRESS, ERROR, DONE; other kinds only refresh the controls).
void HandleWorkerLine(std::wstring_view line);
// The window procedure's handling of WM_WORKER_LINE: takes the batch, applies its lines in
// order and frees it.
void HandleWorkerLineMessage(LPARAM batch);
// Text and enabled state of the pause and cancel buttons, and the phase text while a pause or
// cancel is pending.
void UpdatePauseControls();
// True when "pause.flag" is gone (also when it, or its folder, never existed).
bool DeletePauseFlag();
// Deletes "pause.flag" (errors ignored) and clears the pause and cancel state.
void ResetPauseState();
// "5.0 MiB": the count in MiB with one decimal, always a point; a count that is not a finite
// number shows as 0.0.
std::wstring FormatMiB(double bytes);

}  // namespace lumvik::launcher
