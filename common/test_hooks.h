// The test hooks: values a test build reads from its environment, so that suites can shorten
// fixed waits, stop a program at one of its file steps, hold the package tool before it writes
// or watch what its window paints.
//
// In a build without test hooks every reader below is an inline "not set" and test_hooks.cpp is
// not compiled (CMake leaves it out): the programs hold no hook name, the callers' hook code
// folds away, and no environment can switch a hook on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/build_settings.h"

namespace lumvik::hooks {

// Every hook, read from the variable "LUMVIK_HOOK_<name>".
enum class Hook {
  kTimeScale,          // TIME_SCALE: the factor on fixed waits (ReadTimeScale)
  kRunDeadlineMs,      // RUN_DEADLINE_MS: the self-updater's whole-run deadline in ms
  kFault,              // FAULT: the self-updater's file steps (a fault plan)
  kFaultTrace,         // FAULT_TRACE: the file that gets one line per self-updater file step
  kReadFault,          // READ_FAULT: "<file name>:<Win32 code>", the self-updater's reads that fail
  kLauncherFileFault,  // LAUNCHER_FILE_FAULT: the launcher core's file calls (a fault plan)
  kFirstPaint,         // FIRST_PAINT: report the window's first paint ("close": then close it)
  kProbeLog,           // PROBE_LOG: the file that gets what the launcher window painted
  kPackToolHold,       // PACK_TOOL_HOLD: a file; the package tool's apply waits, before its
                       // first write, for as long as that file exists
};

// What a seam does at one of its steps (counted from 1), written "kill-before:N", "kill-after:N",
// "fail:N" or "fail:N:C": end the process just before or just after the step's call, or fail the
// call with Win32 error C (ERROR_WRITE_FAULT when no code is given) without running it.
struct FaultPlan {
  enum class Action { kKillBefore, kKillAfter, kFail };
  Action action = Action::kKillBefore;
  std::uint64_t step = 0;
  std::uint32_t code = 0;  // kFail only
};

// The range of the time scale: suites shorten waits down to a few milliseconds and stretch the
// launcher's update test up to twenty times for a loaded machine.
inline constexpr double kMaxTimeScale = 20;

#if LUMVIK_TEST_HOOKS_ENABLED
// The hook's text; not set when the variable is missing or empty.
std::optional<std::wstring> ReadText(Hook hook);
// A whole decimal number (digits only); not set otherwise.
std::optional<std::uint64_t> ReadNumber(Hook hook);
// The fault plan; not set when the text does not follow the grammar above (step 0 included).
std::optional<FaultPlan> ReadFaultPlan(Hook hook);
// The factor above 0 and at most kMaxTimeScale; 1 when not set or outside that range.
double ReadTimeScale();
#else
inline std::optional<std::wstring> ReadText(Hook) { return std::nullopt; }
inline std::optional<std::uint64_t> ReadNumber(Hook) { return std::nullopt; }
inline std::optional<FaultPlan> ReadFaultPlan(Hook) { return std::nullopt; }
inline double ReadTimeScale() { return 1; }
#endif

}  // namespace lumvik::hooks
