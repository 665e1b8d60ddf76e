// The package tool's failures: every operation raises one ToolError carrying the suite's Error
// value, whose text the entry point prints after "LumvikPckTool: " before it ends with exit
// code 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik::pcktool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(Error error) : std::runtime_error(error.Text()), error_(std::move(error)) {}
  const Error& error() const noexcept { return error_; }

 private:
  Error error_;
};

[[noreturn]] void RaiseToolError(const std::string& message);
[[noreturn]] void RaiseToolError(Error error);

// A file-system failure of one operation ("exists", "status", "file_size", ...) on a path:
// "<operation>: <system message>: <path>", wrapping the system error.
[[noreturn]] void RaiseFileSystemError(std::string_view operation, std::wstring_view path,
                                       unsigned long code);

}  // namespace lumvik::pcktool
