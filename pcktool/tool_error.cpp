/*
 * Builds ToolError values and throws them; RaiseFileSystemError wraps the system code with %w, so
 * the Error keeps it while its text reads operation, system message, path.
 */
#include "pcktool/tool_error.h"

#include "common/format.h"
#include "pcktool/paths.h"

namespace lumvik::pcktool {

void RaiseToolError(const std::string& message) { throw ToolError(Error::New(message)); }

void RaiseToolError(Error error) { throw ToolError(std::move(error)); }

void RaiseFileSystemError(std::string_view operation, std::wstring_view path, unsigned long code) {
  throw ToolError(Errorf("%s: %w: %s", operation, Error::System(static_cast<std::uint32_t>(code)),
                         ToUtf8(path)));
}

}  // namespace lumvik::pcktool
