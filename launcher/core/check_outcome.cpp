/*
 * Turns a finished check run's output and exit code into a CheckOutcome: any nonzero exit code
 * gives the empty outcome, otherwise each LF-separated line with at least three TAB fields led by
 * CHECK overwrites the outcome, so the last such line decides.
 */
#include "launcher/core/check_outcome.h"

#include "launcher/core/child_text.h"
#include "launcher/core/version_compare.h"

namespace lumvik::launcher {

CheckOutcome ReadCheckOutcome(std::string_view output, std::uint32_t exitCode) {
  CheckOutcome outcome;
  if (exitCode != 0) return outcome;
  std::size_t start = 0;
  // Uses <= so a last line without LF is still read; the empty piece after a final LF gives one
  // field and is skipped.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    auto fields = SplitTabFields(Utf8ToWide(output.substr(start, end - start)));
    start = end + 1;
    if (fields.size() < 3 || fields[0] != L"CHECK") continue;
    outcome.counted = true;
    outcome.availableVersion = fields[1];
    if (fields[2].empty()) {
      outcome.updateAvailable = true;
      outcome.result = L"versionAvailable";
      continue;
    }
    int c = CompareVersions(fields[1], fields[2]);
    outcome.updateAvailable = c > 0;
    outcome.result = c > 0 ? L"updateFound" : c == 0 ? L"upToDate" : L"newerLocal";
  }
  return outcome;
}

}  // namespace lumvik::launcher
