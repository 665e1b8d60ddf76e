// The package tool's failures: every operation raises one ToolError with its message, which the
// entry point prints after "LumvikPckTool: " before it ends with exit code 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumvik::pcktool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void RaiseToolError(const std::string& message);

// A file-system failure of one operation ("exists", "status", "file_size", ...) on a path:
// "<operation>: <system message>: <path>".
[[noreturn]] void RaiseFileSystemError(std::string_view operation, std::wstring_view path,
                                       unsigned long code);

}  // namespace lumvik::pcktool
