// Path routines of the launcher. The string-only ones are pure; NormalizeFullPath and
// FinalFolderPath ask the system.
#pragma once

#include <string>
#include <string_view>

namespace lumvik::launcher {

// a, a "\" unless a is empty or already ends in "\" (a trailing "/" is not recognised), then b.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);
// Everything before the last "\" or "/" ("C:\" for a name directly under a drive root); empty
// when there is no separator.
std::wstring ParentFolder(std::wstring_view path);
// Everything after the last "\" or "/"; the whole text when there is none.
std::wstring FileNamePart(std::wstring_view path);
// Removes trailing "\" and "/" while the text is longer than 3 characters ("C:\" stays).
std::wstring StripTrailingSeparators(std::wstring_view path);
// Turns a name from GetFinalPathNameByHandleW into its plain form: "\\?\UNC\s\x" becomes
// "\\s\x", "\\?\C:\x" becomes "C:\x"; trailing "\" removed while longer than 3 characters.
std::wstring StripFinalPathPrefix(std::wstring_view finalName);

// The absolute form from GetFullPathNameW, trailing separators stripped; empty on failure.
std::wstring NormalizeFullPath(std::wstring_view path);
// The final path of an existing folder (or file), links resolved, in its plain form; a mapped
// network drive comes back as its UNC path. Empty on any failure.
std::wstring FinalFolderPath(std::wstring_view path);

}  // namespace lumvik::launcher
