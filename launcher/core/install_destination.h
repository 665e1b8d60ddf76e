// The lexical rules for a folder that a new installation goes into.
#pragma once

#include <string>

namespace lumvik::launcher {

// An absolute path (drive letter, colon and separator; or a UNC or device root) that does not
// normalise to its own root path, so "C:\" and "C:\Games\.." are refused.
bool IsCompleteFolderPath(const std::wstring& trimmedText);
// The last component of the lexically normalised path is "update" in any letter case: as a
// game root such a folder would stand for its parent.
bool EndsInUpdateFolder(const std::wstring& trimmedText);

}  // namespace lumvik::launcher
