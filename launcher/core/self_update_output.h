// What the self-updater's check and download runs print, read without touching the state:
// the CACHE and RESULT lines of a finished run, the SELFPROGRESS lines of a download, the
// launcher-update gate, the hand-off file's first line and the ready marker's bytes. All pure,
// so every rule is tested without a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumvik::launcher {

struct SelfUpdateState;

struct SelfUpdateReport {
  bool cacheSeen = false;
  std::wstring cacheDir;         // the last CACHE line's folder, whatever the exit code
  bool resultSeen = false;       // a RESULT line of 4 fields from a run that ended with 0
  std::wstring resultState;      // "CURRENT", "AVAILABLE", "READY", "FAILED" as printed
  std::wstring releaseVersion;
  bool mandatory = false;        // the built-in version is below the release minimum
  bool available = false;        // AVAILABLE or READY
  bool ready = false;            // READY
};

// The output split at LF, each line read as UTF-8 and cut at TAB. CACHE counts with exactly
// 2 fields; RESULT with exactly 4 and exit code 0, the last one deciding. ERROR lines are left
// unread: the launcher shows its own texts for failures.
SelfUpdateReport ParseSelfUpdateOutput(std::string_view output, std::uint32_t exitCode,
                                       std::wstring_view builtInVersion);

struct SelfProgress {
  double done = 0;
  double total = 0;
  double rate = 0;  // bytes per second
};

// The last SELFPROGRESS line of exactly 4 fields whose three numbers all convert whole and
// are finite and not negative; none when there is no such line.
std::optional<SelfProgress> LastSelfProgress(std::string_view output);
// done / total, at most 1; 0 when total is 0.
double SelfProgressFraction(const SelfProgress& progress);
// "Launcher · 50% · 1.0 MiB/s · 5.0 / 10.0 MiB", the same in every language.
std::wstring SelfProgressText(const SelfProgress& progress);

// The launcher-update gate: true while game actions must wait for the launcher's own update
// question. runnerBusy: the self-update runner has a process.
bool LauncherUpdatePendingFor(const SelfUpdateState& state, bool interactive, bool runnerBusy);

// True when the hand-off file's first line (up to the first LF) is the process id in decimal.
bool HandoffNamesProcess(std::string_view handoffBytes, std::uint32_t processId);

// "<version>|<pid>|<token>", each character's low byte, no line end.
std::string ReadyMarkerBytes(std::wstring_view version, std::uint32_t processId,
                             std::wstring_view token);

}  // namespace lumvik::launcher
