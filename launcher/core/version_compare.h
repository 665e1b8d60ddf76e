// The launcher's comparison of dotted release versions ("0.3.0.10" and the like).
#pragma once

#include <string_view>

namespace lumvik::launcher {

// 1 when a is newer, -1 when b is, 0 when equal. Up to four dot-separated numeric parts are
// compared; a fifth and later part is ignored. Texts whose parts run out before the fourth,
// or hold an empty, non-numeric or over-large part, compare as 0 when exactly equal, else 1
// (in both directions), unless an earlier numeric part already decided.
int CompareVersions(std::wstring_view a, std::wstring_view b);

}  // namespace lumvik::launcher
