// Small text routines of the launcher; UTF-16 throughout.
#pragma once

#include <string>
#include <string_view>

namespace lumvik::launcher {

// Removes " ", TAB, CR and LF at both ends.
std::wstring Trim(std::wstring_view text);
// Maps A-Z to a-z; every other character (non-ASCII letters too) stays as it is.
std::wstring LowerCase(std::wstring_view text);

}  // namespace lumvik::launcher
