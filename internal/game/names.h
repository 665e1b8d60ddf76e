// The client's name and path rules, without any file-system access: where each architecture's
// executable lies, the install lock's file name, which DLLs the client must ship itself, which
// process names count as a client, how a client-relative path may look, and the lexical path
// comparisons the checks use. The worker and the launcher both apply them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace lumvik::game {

// The folder below the root that holds the executable; it is the client's work folder too.
inline constexpr std::string_view kClientFolder = "update";

// The install lock's file name below the root. The worker holds it open (shared with no one)
// for a run, the launcher for a game start or a settings save; nobody writes or deletes it.
inline constexpr std::string_view kInstallLockName = ".lumvik-launcher.lock";

// Compared exactly: only "x86" and "x64" are architectures.
bool KnownArchitecture(std::string_view architecture);
// The executable relative to the root: "update\ZOR_x64.exe" for "x64", "update\ZOR.exe" for
// anything else.
std::string ClientExecutable(std::string_view architecture);
// The PE machine of the architecture's client: AMD64 for "x64", i386 for anything else.
std::uint16_t ClientMachine(std::string_view architecture);

// A DLL that the client ships itself (never left to the system's loader).
bool privateLibrary(std::string_view name);

// A process image name that counts as a client: the executable's own file name, "zor*.exe",
// or one of the client's other image names, letter case ignored.
bool clientName(std::string_view processName, std::string_view executable);

// Equal after lexical cleaning, letter case ignored.
bool samePath(std::string_view a, std::string_view b);

// The path from base to target, lexically, element names compared ignoring letter case (as
// the file system does); the result keeps the target's spelling. Fails when the two lie on
// different volumes or only one is rooted.
Result<std::string> relativePath(std::string_view base, std::string_view target);

// True when path is root or lies below it (letter case ignored).
bool inside(std::string_view root, std::string_view path);

// The running-client test's comparison: the image (letter case ignored) lies below the root on
// whole path components. It starts with the root and has a separator ("\" or "/") right after
// the root's last component, so a sibling folder whose name merely begins with the root's does
// not count, and a root that keeps its backslash (a drive root, "D:\") still holds what lies
// below it. The root itself is no image below it.
bool imageBelowRoot(std::string_view root, std::string_view image);

// The components of a path relative to the installation ("/" or "\" separated), or the
// refusal of a path that could leave it or that names something Windows would alter.
Result<std::vector<std::string>> clientComponents(std::string_view relative);

}  // namespace lumvik::game
