// The worker's report lines applied to the run's state (the fields as the worker writes them:
// 1 phase, 2 done, 3 total, 4 item, 5 downloaded bytes, 6 bytes per second, 7 unit,
// 8 overall done, 9 overall total).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <vector>

#include "launcher/core/child_text.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {

// The single run state that the line handlers here and the run functions update in place.
WorkerRunState workerRun;

namespace {

constexpr std::wstring_view kEllipsis = L"\u2026";

std::wstring TextOf(std::wstring_view key) { return Window().Text(key); }

// The number at the start of the field, the wcstod way; none when there is no number or it
// is out of range.
std::optional<double> ReadNumber(const std::wstring& field) {
  const wchar_t* begin = field.c_str();
  wchar_t* end = nullptr;
  // errno is cleared first, so an ERANGE seen after the call can only come from this wcstod.
  errno = 0;
  double value = std::wcstod(begin, &end);
  // end == begin means nothing was read, as with "abc". "1e999" overflows and sets ERANGE. Text
  // after a number is accepted, so "12x" reads as 12.
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

// "nan" and "inf" read as numbers: comparisons written so that NaN lands on the low bound.
double Clamp(double value, double low, double high) {
  // The negated tests make NaN fail "value >= low" and return low. +inf fails "value <= high" and
  // returns high.
  if (!(value >= low)) return low;
  if (!(value <= high)) return high;
  return value;
}

bool IsPausablePhase(std::wstring_view phase) {
  // These are the only phases during which the pause button is enabled.
  for (std::wstring_view p : {L"checking", L"transfer", L"downloading", L"packs", L"packcheck",
                              L"packapply", L"packverify", L"packcompact"}) {
    if (phase == p) return true;
  }
  return false;
}

// complete, manifest and recovering map onto shared text keys. Any other phase name is used as its
// own text key.
std::wstring PhaseTextOf(const std::wstring& phase) {
  if (phase == L"complete") return TextOf(L"completed");
  if (phase == L"manifest" || phase == L"recovering") return TextOf(L"preparing");
  return TextOf(phase);
}

void ApplyProgress(const std::vector<std::wstring>& f) {
  WorkerRunState& run = workerRun;
  // An unreadable number stops the handling here, so the fractions and texts keep their earlier
  // values. HandleWorkerLine still refreshes the controls afterwards.
  auto done = ReadNumber(f[2]);
  if (!done) return;
  auto total = ReadNumber(f[3]);
  if (!total) return;
  // Example: 50 of 100 gives 0.5. A total of zero or less gives 0 instead of dividing. inf/inf is
  // NaN and clamps to 0.
  run.phaseFraction = *total > 0 ? Clamp(*done / *total, 0, 1) : 0;
  if (f.size() >= 10) {
    auto overallDone = ReadNumber(f[8]);
    if (!overallDone) return;
    auto overallTotal = ReadNumber(f[9]);
    if (!overallTotal) return;
    if (*overallTotal > 0) {
      // The cap of 0.999 leaves the full bar to a DONE line. The value is kept only when it is
      // larger, so 4500/10000 = 0.45 followed by 4000/10000 leaves 0.45.
      double overall = Clamp(*overallDone / *overallTotal, 0, 0.999);
      if (overall > run.overallFraction) run.overallFraction = overall;
    }
  }
  const std::wstring& phase = f[1];
  if (phase == L"paused") {
    run.paused = true;
    // A paused line that arrives after the player withdrew the request reads as "resuming", not
    // "paused".
    run.phaseText = TextOf(run.pauseRequested ? L"paused" : L"resuming");
  } else if (phase == L"resumed") {
    run.paused = false;
    // On resume, the text saved by the last ordinary line comes back, unless a new pause is
    // already pending.
    run.phaseText = run.pauseRequested ? TextOf(L"pausing") : run.phaseTextBeforePause;
  } else {
    run.paused = false;
    run.pauseAllowed = IsPausablePhase(phase);
    // The flag exists only while a pause is pending: most lines of a long unpausable phase
    // need no file-system call to withdraw it.
    if (!run.pauseAllowed && run.pauseRequested) {
      DeletePauseFlag();
      run.pauseRequested = false;
    }
    std::wstring text = PhaseTextOf(phase);
    if (*total > 0) {
      text += L" \u00B7 ";
      // The percentage is truncated, not rounded, so 0.999 shows as 99%.
      text += std::to_wstring(static_cast<int>(run.phaseFraction * 100));
      text += L"%";
    }
    run.phaseText = text;
    run.phaseTextBeforePause = text;
    if (run.pauseRequested) run.phaseText = TextOf(L"pausing");
  }
  // A pending cancel overrides whichever phase text was chosen above.
  if (run.cancelRequested) run.phaseText = TextOf(L"cancel") + std::wstring(kEllipsis);
  run.itemText = f[4];

  run.detailText.clear();
  const bool pauseRecord = phase == L"paused" || phase == L"resumed";
  // Paused and resumed records show a zero speed whatever field 6 holds, with the bytes downloaded
  // so far taken from field 5.
  if (pauseRecord && f.size() >= 7) {
    auto downloaded = ReadNumber(f[5]);
    if (!downloaded) return;
    run.detailText = FormatMiB(0) + L"/s \u00B7 " + FormatMiB(*downloaded) + L" " +
                     TextOf(L"downloaded");
  } else if (f.size() >= 8 && (f[7] == L"files" || f[7] == L"entries")) {
    // Count units show the raw done and total fields as written, followed by the unit's text.
    run.detailText = f[2] + L" / " + f[3] + L" " + TextOf(f[7]);
  } else if (phase == L"transfer" && f.size() >= 7) {
    auto downloaded = ReadNumber(f[5]);
    if (!downloaded) return;
    auto speed = ReadNumber(f[6]);
    if (!speed) return;
    run.detailText = FormatMiB(*speed) + L"/s \u00B7 " + FormatMiB(*downloaded) + L" " +
                     TextOf(L"downloaded");
  } else if (*total > 0) {
    // Any other line with a positive total shows done and total as sizes.
    run.detailText = FormatMiB(*done) + L" / " + FormatMiB(*total);
  }
}

}  // namespace

std::wstring FormatMiB(double bytes) {
  // Non-finite input shows as 0.0. Example: 1572864 / 1048576 gives "1.5 MiB".
  double mib = std::isfinite(bytes) ? bytes / 1048576.0 : 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MiB", mib);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

void HandleWorkerLine(std::wstring_view line) {
  // Field 0 names the record kind. A PROGRESS line needs at least the item field at index 4.
  std::vector<std::wstring> fields = SplitTabFields(line);
  if (fields.empty()) return;
  const std::wstring& kind = fields[0];
  if (kind == L"PROGRESS" && fields.size() >= 5) {
    ApplyProgress(fields);
  } else if (kind == L"ERROR" && fields.size() >= 2) {
    // ERROR and DONE both end any pause or cancel and remove the pause flag.
    ResetPauseState();
    workerRun.phaseText = fields[1];
    Window().SetStatusText(fields[1]);
  } else if (kind == L"DONE") {
    ResetPauseState();
    workerRun.doneSeen = true;
    workerRun.overallFraction = 1.0;
    // A DONE line without a version field leaves installedVersion empty.
    workerRun.installedVersion = fields.size() >= 2 ? fields[1] : std::wstring();
    workerRun.phaseText = TextOf(L"completed");
  }
  // These calls run for every line, including unknown kinds and lines dropped for bad numbers.
  UpdatePauseControls();
  InvalidateStatusAreas();
}

void HandleWorkerLineMessage(LPARAM batch) {
  // Takes ownership of the batch the reader thread posted and frees it when the loop ends.
  std::unique_ptr<WorkerLineBatch> lines(reinterpret_cast<WorkerLineBatch*>(batch));
  for (const std::wstring& line : *lines) HandleWorkerLine(line);
}

void UpdatePauseControls() {
  WorkerRunState& run = workerRun;
  Window().SetControlText(IDC_PAUSE, TextOf(run.pauseRequested ? L"resume" : L"pause"));
  // A cancel or close request disables both buttons. The pause button also needs a pausable phase.
  const bool controllable = run.running && !run.cancelRequested && !run.closeRequested;
  Window().EnableControl(IDC_PAUSE, controllable && run.pauseAllowed);
  Window().EnableControl(IDC_CANCEL_RUN, controllable);
  if (!run.running) return;
  // Precedence is cancel, then a pending pause, then a worker still paused after a resume was
  // asked for.
  if (run.cancelRequested) {
    run.phaseText = TextOf(L"cancel") + std::wstring(kEllipsis);
  } else if (run.pauseRequested) {
    run.phaseText = TextOf(run.paused ? L"paused" : L"pausing");
  } else if (run.paused) {
    run.phaseText = TextOf(L"resuming");
  }
}

bool DeletePauseFlag() {
  if (workerRun.pauseFlagPath.empty()) return true;
  if (file_ops::Delete(workerRun.pauseFlagPath)) return true;
  DWORD error = GetLastError();
  // A missing file or folder counts as deleted. Any other failure returns false.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void ResetPauseState() {
  DeletePauseFlag();
  workerRun.pauseRequested = false;
  workerRun.paused = false;
  workerRun.pauseAllowed = false;
  // cancelRequested is cleared too, so after ERROR or DONE the cancel text no longer overrides the
  // phase text.
  workerRun.cancelRequested = false;
}

}  // namespace lumvik::launcher
