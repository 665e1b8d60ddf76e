// Whole-file reads and writes for tests and their stand-in programs.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik::testing {

// Writes bytes as the file's whole content (made or truncated). Its folder must exist.
Error WriteWholeFile(std::string_view path, std::string_view bytes);
Error WriteWholeFile(const std::wstring& path, std::string_view bytes);

// The file's whole content; the file may be open elsewhere, for writing too.
Result<std::string> ReadWholeFile(std::string_view path);
Result<std::string> ReadWholeFile(const std::wstring& path);

// Sets the file's last-write time an hour before now, so that any later write of it shows as a
// new time however soon it comes (no waiting for the clock to move on).
Error SetWriteTimeAnHourBack(std::string_view path);

}  // namespace lumvik::testing
