// Test builds only: what the window painted, for suites and benchmarks that watch a launcher
// they did not start themselves (one started by the self-updater has no standard output).
// With LUMVIK_HOOK_PROBE_LOG naming a file, lines are appended to it, TAB-separated:
//   "paint", pid, built-in version, token kept (0/1), wall-clock µs since 1970, µs since the
//            process was created: once, at the end of the first paint;
//   "status", pid, the footer's status text (UTF-8): whenever the painted text changes.
#pragma once

#include <string>

namespace lumvik::launcher {

void ProbeFirstPaint(long long wallMicros, long long sinceCreatedMicros);
void ProbeStatusText(const std::wstring& text);

}  // namespace lumvik::launcher
