// File-system queries that never follow links, and the Win32 path form of a UTF-8 path.
// Symbolic links and junctions both read as kSymlink; a reparse folder with tag 0 (what Wine
// shows for a Unix directory symlink) reads as kSymlink too, so link refusals hold under Wine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik {

// Reparse tags: the name-surrogate bit marks symbolic links and junctions; cloud-sync
// placeholders (with any value in bits 12 to 15) and WOF-compressed files stand for storage.
inline constexpr DWORD kNameSurrogateBit = 0x20000000;
inline constexpr DWORD kReparseTagCloud = 0x9000001A;
inline constexpr DWORD kReparseTagWof = 0x80000017;

enum class FileKind {
  kRegular,
  kDirectory,
  kSymlink,     // symbolic links and junctions (name-surrogate reparse points)
  kDevice,
  kNamedPipe,
  kSocket,
  kCharDevice,
  kIrregular,   // no ordinary kind: a reparse point that is neither a link nor a junction
};

struct FileInfo {
  FileKind kind = FileKind::kRegular;
  bool hasAttributeData = false;  // attributes, size and times below are valid
  DWORD attributes = 0;
  std::uint64_t size = 0;
  FILETIME creationTime{}, lastAccessTime{}, lastWriteTime{};
  DWORD reparseTag = 0;           // from FindFirstFileW, when the reparse bit is set

  bool isDir() const { return kind == FileKind::kDirectory; }
  bool isRegular() const { return kind == FileKind::kRegular; }
  bool hasReparseBit() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};

// The kind of an entry from its attributes and, for reparse points, its tag.
FileKind ClassifyEntry(DWORD attributes, DWORD reparseTag);
// An entry of a directory listing, as a link-status query of that entry would give it.
FileInfo FileInfoFromFindData(const WIN32_FIND_DATAW& fd);

// The UTF-16 path for Win32 calls; absolute paths longer than the classic limit get the "\\?\"
// (or "\\?\UNC\") prefix so they work whatever the system's long-path setting.
std::wstring Win32Path(std::string_view path);
// The same for a path already in UTF-16; a short or relative one is given back as it is.
std::wstring Win32Path(std::wstring_view path);

// The entry itself, not what a link points to (os.Lstat). Missing entries give an error for
// which IsNotFound() holds.
Result<FileInfo> LinkStatus(std::string_view path);

// GetFullPathNameW: the absolute form of a path (lexical, no link resolution).
Result<std::string> AbsolutePath(std::string_view path);

// The final path with every link resolved (GetFinalPathNameByHandleW), without "\\?\".
Result<std::string> FinalPath(std::string_view path);

}  // namespace lumvik
