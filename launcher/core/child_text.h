// Text routines for talking to child programs: one command-line argument, the TAB-separated
// fields of a report line, and UTF-8 output turned into wide text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.h"

namespace lumvik::launcher {

// The text as one double-quoted argument that CommandLineToArgvW (and the C run-time's argv
// splitting) gives back exactly: backslashes before a quote and at the end are doubled, each
// quote is escaped. The launcher always quotes (the default), so an empty text stays one
// argument.
using lumvik::QuoteArgument;

// Cut at every TAB: n TABs give n + 1 fields, empty fields kept; CR stays in its field.
std::vector<std::wstring> SplitTabFields(std::wstring_view line);

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD, never a refusal.
std::wstring Utf8ToWide(std::string_view text);

}  // namespace lumvik::launcher
