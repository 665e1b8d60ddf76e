// What the launcher knows of an installed game client, in the wide text the launcher works in:
// the rules themselves (the executable of each architecture, the install lock's name) are the
// worker's, in internal/game/names.h; the game update journal's place is the launcher's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/game/names.h"

namespace lumvik::launcher {

// Held open (share mode none) by the worker for a run and by the launcher for a game start or
// a settings save; never written or deleted.
inline const std::wstring kInstallLockName(game::kInstallLockName.begin(), game::kInstallLockName.end());
// The game update journal below the root: while it exists an update was interrupted.
inline constexpr std::wstring_view kGameUpdateJournal = L".lumvik-update\\journal.json";
// The client's work folder below the root, which holds its executable.
inline const std::wstring kClientWorkFolder(game::kClientFolder.begin(), game::kClientFolder.end());

// Compared exactly: only "x86" and "x64" are architectures.
bool IsKnownArchitecture(std::wstring_view architecture);
// "update\ZOR_x64.exe" for "x64", "update\ZOR.exe" for anything else.
std::wstring ClientExecutable(std::wstring_view architecture);
// The PE machine of the architecture's client: AMD64 for "x64", i386 for anything else.
std::uint16_t ClientMachine(std::wstring_view architecture);

}  // namespace lumvik::launcher
