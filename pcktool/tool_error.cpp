#include "pcktool/tool_error.h"

#include "common/error.h"
#include "pcktool/paths.h"

namespace lumvik::pcktool {

void RaiseToolError(const std::string& message) { throw ToolError(message); }

void RaiseFileSystemError(std::string_view operation, std::wstring_view path, unsigned long code) {
  std::string message(operation);
  message += ": ";
  message += SystemMessage(code);
  message += ": ";
  message += ToUtf8(path);
  throw ToolError(message);
}

}  // namespace lumvik::pcktool
