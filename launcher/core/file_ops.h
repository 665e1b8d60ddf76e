// The launcher core's mutating file calls (create for writing, write, flush, move, replace,
// delete, create folder), each through one function so that a test build can count them, fail
// any one of them, or end the process just before or after one of them, as a crash would (the
// seam: test_hooks_core.h). Every function behaves as the Win32 call it wraps: false (or
// INVALID_HANDLE_VALUE) with the error in GetLastError().
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik::launcher {

enum class FileCall { kCreate, kWrite, kFlush, kMove, kReplace, kDelete, kCreateFolder };

std::wstring_view FileCallName(FileCall call);

namespace file_ops {

// CreateFileW for a file that is to be written; the handle is never inheritable.
HANDLE CreateForWriting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags = FILE_ATTRIBUTE_NORMAL);
// Writes all bytes; a short count fails with ERROR_WRITE_FAULT.
bool WriteAll(HANDLE file, const void* data, std::size_t size);
bool Flush(HANDLE file);
// MoveFileExW with the given flags.
bool Move(const std::wstring& from, const std::wstring& to, DWORD flags);
// ReplaceFileW; an empty backup means none.
bool Replace(const std::wstring& target, const std::wstring& replacement,
             const std::wstring& backup, DWORD flags);
bool Delete(const std::wstring& path);
// CreateDirectoryW of one folder.
bool CreateFolder(const std::wstring& path);
// The folder and every missing parent; a folder that exists already is success.
bool CreateFolderTree(const std::wstring& path);

}  // namespace file_ops

}  // namespace lumvik::launcher
