// The one home of the bounded read of a small file (journals, receipts, version markers): the
// first bytes of a file up to a limit, never more, whatever the file claims or grows to while
// it is read. A caller that must tell "too large" from "fits" asks for one byte more than it
// accepts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik {

// Opens the file for reading, letting others do what share allows, and reads until its end or
// until limit bytes are in. Failures: "open <path>: <system message>", "read <path>: ...".
Result<std::string> ReadAtMost(std::string_view path, std::size_t limit, DWORD share = FILE_SHARE_READ);

}  // namespace lumvik
