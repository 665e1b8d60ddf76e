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

}  // namespace lumvik::release
