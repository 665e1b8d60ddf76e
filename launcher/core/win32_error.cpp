#include "launcher/core/win32_error.h"

#include <windows.h>

namespace lumvik::launcher {

std::wstring FormatWin32Error(std::wstring_view context, std::uint32_t code) {
  std::wstring text(context);
  text += L" (";
  text += std::to_wstring(code);
  text += L")";
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length > 0 && message != nullptr) {
    text += L": ";
    text.append(message, length);
  }
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

}  // namespace lumvik::launcher
