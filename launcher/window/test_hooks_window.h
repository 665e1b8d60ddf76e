// The launcher window's test hooks: what the window reports of its paints to benchmarks and to
// suites that watch a launcher they did not start themselves (one started by the self-updater
// has no standard output), and the call-outs that tests put into the poll tick, the open-folder
// button and the installation's preparation. In a build without test hooks the calls that the
// window makes are inline no-ops and test_hooks_window.cpp is not compiled (CMake leaves it
// out); the setters, which only tests use, have no definition in such a build.
//
// LUMVIK_HOOK_FIRST_PAINT set: the end of the first paint is written to standard output as
// "FIRSTPAINT", wall-clock µs since 1970 and µs since the process was created, TAB-separated;
// the value "close" then closes the window.
// LUMVIK_HOOK_PROBE_LOG naming a file: lines are appended to it, TAB-separated:
//   "paint", pid, built-in version, token kept (0/1), wall-clock µs since 1970, µs since the
//            process was created: once, at the end of the first paint;
//   "status", pid, the footer's status text (UTF-8): whenever the painted text changes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "common/build_settings.h"

namespace lumvik::launcher {

// Tests set these (null: none).
// Called at the end of every poll tick, so a test can break the tick on purpose and see the
// paint test catch it.
void SetPollTickHook(std::function<void()> hook);
// Replaces the shell's "open" of the game folder.
void SetFolderOpenHook(std::function<void(const std::wstring&)> hook);
// Called after a new installation folder was prepared, before its root is stored, so a test can
// change the folder there.
void SetInstallPreparedHook(std::function<void()> hook);

#if LUMVIK_TEST_HOOKS_ENABLED
// At the end of every paint of the main window; only the first one is reported.
void ReportFirstPaint(HWND hwnd);
// The footer's status text as painted.
void ProbeStatusText(const std::wstring& text);
void RunPollTickHook();
// True when a hook took the "open" of the folder.
bool OpenFolderThroughHook(const std::wstring& folder);
void RunInstallPreparedHook();
#else
inline void ReportFirstPaint(HWND) {}
inline void ProbeStatusText(const std::wstring&) {}
inline void RunPollTickHook() {}
inline bool OpenFolderThroughHook(const std::wstring&) { return false; }
inline void RunInstallPreparedHook() {}
#endif

}  // namespace lumvik::launcher
