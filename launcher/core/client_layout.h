// What the launcher knows of an installed game client: where its executable lies for each
// architecture, which process names are clients, and the two shared files of an installation.
// The update worker applies the same rules on its side; keep them equal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik::launcher {

// Held open (share mode none) by the worker for a run and by the launcher for a game start or
// a settings save; never written or deleted.
inline constexpr std::wstring_view kInstallLockName = L".lumvik-launcher.lock";
// The game update journal below the root: while it exists an update was interrupted.
inline constexpr std::wstring_view kGameUpdateJournal = L".lumvik-update\\journal.json";
inline constexpr std::wstring_view kClientWorkFolder = L"update";

inline constexpr std::uint16_t kMachineX86 = 0x14C;
inline constexpr std::uint16_t kMachineX64 = 0x8664;

// Compared exactly: only "x86" and "x64" are architectures.
bool IsKnownArchitecture(std::wstring_view architecture);
// "update\ZOR_x64.exe" for "x64", "update\ZOR.exe" for anything else.
std::wstring ClientExecutable(std::wstring_view architecture);
// 0x8664 for "x64", 0x14C for anything else.
std::uint16_t ClientMachine(std::wstring_view architecture);
// An executable name from a process snapshot (any letter case) that counts as a game client.
bool IsClientProcessName(std::wstring_view exeName);

}  // namespace lumvik::launcher
