#include "launcher/core/client_layout.h"

#include "launcher/core/text_helpers.h"

namespace lumvik::launcher {

bool IsKnownArchitecture(std::wstring_view architecture) {
  return architecture == L"x86" || architecture == L"x64";
}

std::wstring ClientExecutable(std::wstring_view architecture) {
  return architecture == L"x64" ? L"update\\ZOR_x64.exe" : L"update\\ZOR.exe";
}

std::uint16_t ClientMachine(std::wstring_view architecture) {
  return architecture == L"x64" ? kMachineX64 : kMachineX86;
}

bool IsClientProcessName(std::wstring_view exeName) {
  const std::wstring name = LowerCase(exeName);
  if (name == L"game.exe" || name == L"game_x64.exe" || name == L"gloamclient.exe" ||
      name == L"gloamclient_x64.exe") {
    return true;
  }
  constexpr std::wstring_view kPrefix = L"zor";
  constexpr std::wstring_view kSuffix = L".exe";
  return name.size() >= kPrefix.size() + kSuffix.size() &&
         std::wstring_view(name).substr(0, kPrefix.size()) == kPrefix &&
         std::wstring_view(name).substr(name.size() - kSuffix.size()) == kSuffix;
}

}  // namespace lumvik::launcher
