/*
 * Gives the launcher's name to the suite's common failure text.
 */
#include "launcher/core/win32_error.h"

#include "common/error.h"

namespace lumvik::launcher {

std::wstring FormatWin32Error(std::wstring_view context, std::uint32_t code) {
  return Win32FailureText(context, code);
}

}  // namespace lumvik::launcher
