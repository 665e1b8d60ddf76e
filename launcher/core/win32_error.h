// The one form in which the launcher reports a failed system call; the text is the suite's own
// (Win32FailureText in common/error.h), this is its name on the launcher's side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik::launcher {

// "<context> (<code>): <system message>", or "<context> (<code>)" when the system has no text
// for the code; line ends at the end removed.
std::wstring FormatWin32Error(std::wstring_view context, std::uint32_t code);

}  // namespace lumvik::launcher
