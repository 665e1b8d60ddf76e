// The launcher's side of its own updates as the UI thread sees it: what the self-updater's
// last check or download said, the prompts already shown, and the restart hand-off.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/handles.h"
#include "launcher/core/launcher_update_gate.h"

namespace lumvik::launcher {

// Private messages of the main window that the self-update control posts or answers.
inline constexpr UINT WM_PROMPT_LAUNCHER_UPDATE = 0x800E;
inline constexpr UINT WM_RUN_DEFERRED_ACTION = 0x800F;  // wParam: the DeferredAction
// The main window's launcher-update button and main action, which the control checks.
inline constexpr int IDC_LAUNCHER_UPDATE = 134;
inline constexpr int IDC_MAIN_ACTION = 106;

struct SelfUpdateState {
  std::wstring cacheDir;              // from the last CACHE line: apply.exe, handoff.ready
  std::wstring releaseVersion;        // from the last accepted RESULT line
  std::wstring statusText;            // footer text while a download or hand-off runs
  std::wstring declinedVersion;       // the "available" prompt was last shown for this one
  std::wstring readyPromptedVersion;  // the "ready" prompt was last shown for this one
  bool available = false;             // RESULT said AVAILABLE or READY
  bool ready = false;                 // RESULT said READY: downloaded and staged
  bool downloading = false;
  bool handoffRunning = false;        // apply.exe started, waiting for the hand-off file
  bool mandatory = false;             // the built-in version is below the release minimum
  bool checkFinished = false;         // a check ended (or failed to start) since start-up
  bool promptPosted = false;          // WM_PROMPT_LAUNCHER_UPDATE posted, not yet handled
  bool dialogOpen = false;
  UniqueHandle applyProcess;
  std::uint64_t handoffDeadline = 0;  // GetTickCount64 value
  double downloadFraction = 0;        // 0..1
  DeferredAction deferredAction = DeferredAction::kNone;
};

extern SelfUpdateState selfUpdate;

}  // namespace lumvik::launcher
