/*
 * Turns the self-updater's printed output into plain values. Each line is split at LF, decoded
 * from UTF-8 and cut at TABs, then matched on its exact field count and first field, with later
 * matches overwriting earlier ones. Progress numbers must convert whole and be finite and
 * non-negative before they count. The gate predicate, the hand-off check and the marker bytes only
 * read their arguments.
 */
#include "launcher/core/self_update_output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "launcher/core/child_text.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/version_compare.h"

namespace lumvik::launcher {
namespace {

// Calls each(fields) for every LF-separated line of the output.
template <class Each>
void ForEachLine(std::string_view output, Each each) {
  std::size_t start = 0;
  // A final LF ends the loop with no empty last line, but an empty line in the middle is still
  // passed on.
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    each(SplitTabFields(Utf8ToWide(output.substr(start, end - start))));
    start = end + 1;
  }
}

// The whole field as a decimal number; "1e400", "nan", a negative count or trailing bytes
// leave the line unread.
std::optional<double> ReadCount(const std::wstring& field) {
  if (field.empty()) return std::nullopt;
  const wchar_t* begin = field.c_str();
  wchar_t* end = nullptr;
  // errno is cleared first so an ERANGE seen afterwards comes from this conversion.
  errno = 0;
  double value = std::wcstod(begin, &end);
  // "5 " stops before the blank and "1e999" overflows with ERANGE, so both are rejected, as are
  // nan and -1.
  if (end != begin + field.size() || errno == ERANGE || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::wstring OneDecimal(double value) {
  char text[64];
  // %.1f rounds: 104858 bytes/s is 0.10000 MiB/s and prints as "0.1".
  std::snprintf(text, sizeof text, "%.1f", value);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

SelfUpdateReport ParseSelfUpdateOutput(std::string_view output, std::uint32_t exitCode,
                                       std::wstring_view builtInVersion) {
  SelfUpdateReport report;
  ForEachLine(output, [&](const std::vector<std::wstring>& f) {
    if (f.size() == 2 && f[0] == L"CACHE") {
      report.cacheSeen = true;
      report.cacheDir = f[1];
    } else if (f.size() == 4 && f[0] == L"RESULT" && exitCode == 0) {
      report.resultSeen = true;
      report.resultState = f[1];
      report.releaseVersion = f[2];
      // Mandatory only when the built-in version is strictly below the fourth field, the minimum;
      // an equal minimum leaves it optional.
      report.mandatory = CompareVersions(builtInVersion, f[3]) < 0;
      report.available = f[1] == L"AVAILABLE" || f[1] == L"READY";
      report.ready = f[1] == L"READY";
    }
  });
  return report;
}

std::optional<SelfProgress> LastSelfProgress(std::string_view output) {
  std::optional<SelfProgress> last;
  ForEachLine(output, [&](const std::vector<std::wstring>& f) {
    if (f.size() != 4 || f[0] != L"SELFPROGRESS") return;
    auto done = ReadCount(f[1]);
    auto total = ReadCount(f[2]);
    auto rate = ReadCount(f[3]);
    if (done && total && rate) last = SelfProgress{*done, *total, *rate};
  });
  return last;
}

double SelfProgressFraction(const SelfProgress& progress) {
  // A total of 0 gives 0 rather than dividing by zero.
  if (!(progress.total > 0)) return 0;
  double fraction = progress.done / progress.total;
  // Capped, so 20 MiB received of 10 MiB expected reads as 100%.
  return fraction < 1 ? fraction : 1;
}

std::wstring SelfProgressText(const SelfProgress& progress) {
  constexpr double kMiB = 1048576.0;
  // Truncated, not rounded: 1999/2000 is 0.9995, which gives 99.
  int percent = static_cast<int>(SelfProgressFraction(progress) * 100);
  return L"Launcher \u00B7 " + std::to_wstring(percent) + L"% \u00B7 " +
         OneDecimal(progress.rate / kMiB) + L" MiB/s \u00B7 " + OneDecimal(progress.done / kMiB) +
         L" / " + OneDecimal(progress.total / kMiB) + L" MiB";
}

bool LauncherUpdatePendingFor(const SelfUpdateState& state, bool interactive, bool runnerBusy) {
  // Work in flight or an open dialog holds the gate in every mode. Only interactive runs also wait
  // for a check to finish.
  if (state.downloading || state.handoffRunning || state.dialogOpen) return true;
  // Smoke-test runs have no check to wait for.
  if (interactive && (!state.checkFinished || runnerBusy)) return true;
  // A ready release holds the gate until its restart question has been asked; an available one
  // holds it until that version is declined.
  if (state.ready) return state.readyPromptedVersion != state.releaseVersion;
  if (state.available) return state.declinedVersion != state.releaseVersion;
  return false;
}

bool HandoffNamesProcess(std::string_view handoffBytes, std::uint32_t processId) {
  // Without an LF the whole text is the line. A CR is kept, so "4242\r" does not match.
  std::string_view line = handoffBytes.substr(0, handoffBytes.find('\n'));
  return line == std::to_string(processId);
}

std::string ReadyMarkerBytes(std::wstring_view version, std::uint32_t processId,
                             std::wstring_view token) {
  std::string bytes;
  auto append = [&bytes](std::wstring_view text) {
    // Only the low byte is kept: U+0141 becomes 0x41.
    for (wchar_t c : text) bytes += static_cast<char>(c & 0xFF);
  };
  append(version);
  bytes += '|';
  bytes += std::to_string(processId);
  bytes += '|';
  append(token);
  return bytes;
}

}  // namespace lumvik::launcher
