/*
 * The string routines accept both "\" and "/" and never touch the disk. NormalizeFullPath and
 * FinalFolderPath call Windows, each with a size query followed by a call that fills the buffer.
 * FinalFolderPath first normalizes the path, then opens it and turns the final name it gets back
 * into plain form through StripFinalPathPrefix. Every failure on the system side yields an empty
 * string.
 */
#include "launcher/core/path_helpers.h"

#include <windows.h>

#include "common/handles.h"

namespace lumvik::launcher {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Scans from the end and returns npos when neither separator occurs.
std::size_t LastSeparator(std::wstring_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::wstring_view::npos;
}

}  // namespace

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

std::wstring ParentFolder(std::wstring_view path) {
  std::size_t pos = LastSeparator(path);
  if (pos == std::wstring_view::npos) return {};
  // A separator at index 2 after a drive letter keeps the root. "C:\Games" gives "C:\", not "C:".
  if (pos == 2 && path[1] == L':') return std::wstring(path.substr(0, 3));
  return std::wstring(path.substr(0, pos));
}

std::wstring FileNamePart(std::wstring_view path) {
  std::size_t pos = LastSeparator(path);
  if (pos == std::wstring_view::npos) return std::wstring(path);
  return std::wstring(path.substr(pos + 1));
}

std::wstring StripTrailingSeparators(std::wstring_view path) {
  while (path.size() > 3 && IsSeparator(path.back())) path.remove_suffix(1);
  return std::wstring(path);
}

std::wstring StripFinalPathPrefix(std::wstring_view finalName) {
  std::wstring out;
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  // The test is "strictly longer", so "\\?\UNC\" alone falls through to the local branch and
  // leaves "UNC".
  if (finalName.size() > kUnc.size() && finalName.substr(0, kUnc.size()) == kUnc) {
    out = L"\\\\";
    out += finalName.substr(kUnc.size());
  } else if (finalName.size() >= kLocal.size() && finalName.substr(0, kLocal.size()) == kLocal) {
    out = finalName.substr(kLocal.size());
  } else {
    out = finalName;
  }
  while (out.size() > 3 && out.back() == L'\\') out.pop_back();
  return out;
}

std::wstring NormalizeFullPath(std::wstring_view path) {
  if (path.empty()) return {};
  std::wstring input(path);
  // The size query returns the length including the terminator, and the fill call returns it
  // without. A result at or above needed means the buffer was too small, and that is treated as a
  // failure.
  DWORD needed = GetFullPathNameW(input.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  DWORD written = GetFullPathNameW(input.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return {};
  full.resize(written);
  return StripTrailingSeparators(full);
}

std::wstring FinalFolderPath(std::wstring_view path) {
  std::wstring full = NormalizeFullPath(path);
  if (full.empty()) return {};
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Only attributes are
  // requested and every sharing mode is allowed, so other users of the folder are not blocked.
  UniqueFile handle(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return {};
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD needed = GetFinalPathNameByHandleW(handle.get(), nullptr, 0, kFlags);
  if (needed == 0) return {};
  std::wstring name(needed, L'\0');
  DWORD written = GetFinalPathNameByHandleW(handle.get(), name.data(), needed, kFlags);
  // The same two-call size check as in NormalizeFullPath.
  if (written == 0 || written >= needed) return {};
  name.resize(written);
  return StripFinalPathPrefix(name);
}

}  // namespace lumvik::launcher
