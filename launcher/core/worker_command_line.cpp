/*
 * Builds the worker's command lines for a background check and for a verify or update run. Both
 * use SourceOptions, so the source part is written the same way in each.
 */
#include "launcher/core/worker_command_line.h"

#include "launcher/core/child_text.h"

namespace lumvik::launcher {
namespace {

std::wstring SourceOptions(const UpdateSource& source) {
  // When a catalog address is set, only -catalog is passed. The manifest and its pin are dropped
  // even if they are also set.
  if (!source.catalogUrl.empty()) return L" -catalog " + QuoteArgument(source.catalogUrl);
  // The manifest and its pin always travel together. Usable() requires both when there is no
  // catalog.
  return L" -manifest " + QuoteArgument(source.manifestUrl) + L" -sha256 " +
         QuoteArgument(source.sha256);
}

}  // namespace

std::wstring BuildCheckCommandLine(const std::wstring& workerPath, const std::wstring& root,
                                   const std::wstring& architecture, const UpdateSource& source) {
  // The architecture is appended without QuoteArgument, unlike every path and address, so a value
  // holding a space would split into two arguments.
  return QuoteArgument(workerPath) + L" -mode check -root " + QuoteArgument(root) +
         L" -architecture " + architecture + SourceOptions(source);
}

std::wstring BuildRunCommandLine(const std::wstring& workerPath, bool verify,
                                 const std::wstring& root, const std::wstring& architecture,
                                 const UpdateSource& source, const std::wstring& cancelFlagPath,
                                 const std::wstring& pauseFlagPath) {
  // The source options sit before -architecture here but after it in the check line; the order of
  // the flags differs between the two builders.
  return QuoteArgument(workerPath) + L" -mode " + (verify ? L"verify" : L"update") + L" -root " +
         QuoteArgument(root) + SourceOptions(source) + L" -architecture " + architecture +
         L" -cancel-file " + QuoteArgument(cancelFlagPath) + L" -pause-file " +
         QuoteArgument(pauseFlagPath);
}

}  // namespace lumvik::launcher
