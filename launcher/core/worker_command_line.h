// The worker command lines the launcher builds: a background check and a visible verify or
// update run. Pure; every path and address goes through QuoteArgument, so a folder ending in
// "\" or a value holding a quote reaches the worker as exactly one argument.
#pragma once

#include <string>

namespace lumvik::launcher {

// Where the worker gets the release: the catalog wins when both are configured.
struct UpdateSource {
  std::wstring catalogUrl;
  std::wstring manifestUrl;
  std::wstring sha256;
  // A catalog, or both a manifest and its pin.
  bool Usable() const { return !catalogUrl.empty() || (!manifestUrl.empty() && !sha256.empty()); }
};

// "<worker>" -mode check -root "<root>" -architecture <arch> <source>
std::wstring BuildCheckCommandLine(const std::wstring& workerPath, const std::wstring& root,
                                   const std::wstring& architecture, const UpdateSource& source);

// "<worker>" -mode verify|update -root "<root>" <source> -architecture <arch>
//   -cancel-file "<cancel>" -pause-file "<pause>"
std::wstring BuildRunCommandLine(const std::wstring& workerPath, bool verify,
                                 const std::wstring& root, const std::wstring& architecture,
                                 const UpdateSource& source, const std::wstring& cancelFlagPath,
                                 const std::wstring& pauseFlagPath);

}  // namespace lumvik::launcher
