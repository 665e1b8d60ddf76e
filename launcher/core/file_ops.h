// The launcher core's mutating file calls (create for writing, write, flush, move, replace,
// delete, create folder), each through one function so that a test build can count them, fail
// any one of them, or end the process just before one of them, as a crash would. Every function
// behaves as the Win32 call it wraps: false (or INVALID_HANDLE_VALUE) with the error in
// GetLastError().
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/build_settings.h"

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

#if LUMVIK_TEST_HOOKS_ENABLED
// Test builds only. A process started with this variable set to "kill:N" ends itself with
// kKilledAtFileCallExitCode just before its file call N (counted from 1, every kind); "fail:N:C"
// fails call N with system error C instead, doing nothing on disk.
inline constexpr wchar_t kFileCallFaultVariable[] = L"LUMVIK_HOOK_LAUNCHER_FILE_FAULT";
inline constexpr DWORD kKilledAtFileCallExitCode = 0x4C4B;

// Asked before every file call; 0 lets the call run, any other value fails it with that error
// before anything reaches the disk. `other` is the second path of a move or replace.
class FileCallHook {
 public:
  virtual ~FileCallHook() = default;
  virtual DWORD Before(FileCall call, const std::wstring& path, const std::wstring& other) = 0;
};

// Installs a hook in this process for the object's lifetime (the previous one comes back).
class ScopedFileCallHook {
 public:
  explicit ScopedFileCallHook(FileCallHook* hook);
  ~ScopedFileCallHook();
  ScopedFileCallHook(const ScopedFileCallHook&) = delete;
  ScopedFileCallHook& operator=(const ScopedFileCallHook&) = delete;

 private:
  FileCallHook* previous_;
};

// File calls made by this process so far.
std::uint64_t FileCallCount();
#endif

}  // namespace lumvik::launcher
