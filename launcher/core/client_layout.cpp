#include "launcher/core/client_layout.h"

#include "common/text.h"

namespace lumvik::launcher {

bool IsKnownArchitecture(std::wstring_view architecture) {
  return game::knownArchitecture(WideToUtf8(architecture));
}

std::wstring ClientExecutable(std::wstring_view architecture) {
  return Utf8ToWide(game::clientExecutable(WideToUtf8(architecture)));
}

std::uint16_t ClientMachine(std::wstring_view architecture) {
  return game::clientMachine(WideToUtf8(architecture));
}

}  // namespace lumvik::launcher
