/*
 * Converts each wide architecture name to UTF-8, asks the worker's rules in game for the answer,
 * and turns any text answer back into wide text.
 */
#include "launcher/core/client_layout.h"

#include "common/text.h"

namespace lumvik::launcher {

bool IsKnownArchitecture(std::wstring_view architecture) {
  return game::KnownArchitecture(WideToUtf8(architecture));
}

std::wstring ClientExecutable(std::wstring_view architecture) {
  return Utf8ToWide(game::ClientExecutable(WideToUtf8(architecture)));
}

std::uint16_t ClientMachine(std::wstring_view architecture) {
  return game::ClientMachine(WideToUtf8(architecture));
}

}  // namespace lumvik::launcher
