// The client's name and path rules, without any file-system access: which DLLs the client
// must ship itself, which process names count as a client, how a client-relative path may
// look, and the lexical path comparisons the checks use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace lumvik::game {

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

// The components of a path relative to the installation ("/" or "\" separated), or the
// refusal of a path that could leave it or that names something Windows would alter.
Result<std::vector<std::string>> clientComponents(std::string_view relative);

}  // namespace lumvik::game
