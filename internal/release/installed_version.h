// "<root>\.lumvik-update\installed-version": the release version of the last successful verify
// or update, as its manifest states it, without a line end.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik::release {

// The installed version, trimmed; empty when the root is empty, a journal exists, or nothing
// readable of at most 128 bytes is stored. Never fails.
std::string InstalledVersion(std::string_view root);
Error SaveInstalledVersion(std::string_view root, std::string_view version);

// The state files under "<root>\.lumvik-update" ("journal.json", "packs.json",
// "installed-version") are no folders. A folder in the place of one would fail every later run
// on a bare "Access denied."; it is reported naming the state file. (Links are the guards'.)
Error checkStateFiles(std::string_view root);

}  // namespace lumvik::release
