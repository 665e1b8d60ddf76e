// The game update journal: where it lies, and whether an interrupted update left one behind.
// While "<root>\.lumvik-update\journal.json" exists the installation may be half replaced, so an
// inspection refuses to work and the next verify or update recovers it first.
#pragma once

#include <string>
#include <string_view>

namespace lumvik::release {

// The worker's state folder: root\.lumvik-update.
std::string transactionRoot(std::string_view root);
// root\.lumvik-update\journal.json.
std::string journalPath(std::string_view root);

// The journal exists (tested without following links). Any answer other than "not found"
// counts as existing: an entry we cannot examine must not let a half-applied update pass.
bool RecoveryNeeded(std::string_view root);

}  // namespace lumvik::release
