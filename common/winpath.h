// Lexical Windows path rules (no file system access): volume names, absolute paths, cleaning,
// parent folders and joins. Both "\" and "/" separate; results use "\".
#pragma once

#include <string>
#include <string_view>

namespace lumvik::winpath {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the leading volume name: "C:", "\\server\share", "\\?\C:", "\\.\UNC\server\share".
std::size_t VolumeNameLength(std::string_view path);
std::string_view VolumeName(std::string_view path);
bool IsAbs(std::string_view path);
// The shortest equivalent path: one separator, no "." and no resolvable "..".
std::string Clean(std::string_view path);
// All but the last element, cleaned; the volume root is its own parent.
std::string Dir(std::string_view path);
// The last element ("\" for a root, "." for an empty path).
std::string Base(std::string_view path);
// Joins non-empty elements with "\" and cleans the result.
std::string Join(std::string_view a, std::string_view b);
// A path equal to its own parent (a drive root or a network share root).
bool IsVolumeRoot(std::string_view cleaned);
// Forward slashes turned into backslashes.
std::string FromSlash(std::string_view path);
std::string ToSlash(std::string_view path);

}  // namespace lumvik::winpath
