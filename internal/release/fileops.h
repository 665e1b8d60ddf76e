// The file operations that change an installation (create, write, flush, rename, delete, folder
// creation and removal), each through one function so that tests can make any one of them fail,
// or stop everything from one of them on as a killed process would: the crash-point tests stop
// an update and its recovery at every operation in turn. Without a hook these are the plain
// Win32 calls, and their failures read "<op> <path>: <system message>".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/handles.h"

namespace lumvik::release {

enum class FileOp {
  kCreate,        // CreateFileW of a new or existing file, or an exclusive open
  kWrite,
  kFlush,         // FlushFileBuffers
  kRename,        // MoveFileExW, replacing the target, write-through
  kMove,          // MoveFileExW that fails when the target exists, write-through
  kDelete,        // DeleteFileW
  kCreateFolder,  // CreateDirectoryW
  kRemoveFolder,  // RemoveDirectoryW
};

std::string_view FileOpName(FileOp op);

// Asked before each operation; an error fails the operation with that error and nothing is
// done on disk. `to` is the target of a rename, else empty.
class FileOpHook {
 public:
  virtual ~FileOpHook() = default;
  virtual Error Before(FileOp op, std::string_view path, std::string_view to) = 0;
};

// Installs the process-wide hook (null removes it) for the lifetime of this object.
class ScopedFileOpHook {
 public:
  explicit ScopedFileOpHook(FileOpHook* hook);
  ~ScopedFileOpHook();
  ScopedFileOpHook(const ScopedFileOpHook&) = delete;
  ScopedFileOpHook& operator=(const ScopedFileOpHook&) = delete;

 private:
  FileOpHook* previous_;
};

// A hook that counts operations (from 1) and fails the one numbered failAt, or, with
// stopAfter, that one and every later one (nothing more reaches the disk, as if the process
// had died there). failAt 0 only counts. With onlyKind set, only operations of that kind are
// counted and failed.
class FailingFileOps : public FileOpHook {
 public:
  struct Options {
    std::uint64_t failAt = 0;
    bool stopAfter = false;
    bool kindFilter = false;
    FileOp onlyKind = FileOp::kCreate;
    DWORD code = ERROR_WRITE_FAULT;  // the system error the failed operation reports
  };
  explicit FailingFileOps(Options options) : options_(options) {}

  Error Before(FileOp op, std::string_view path, std::string_view to) override;
  std::uint64_t count() const { return count_.load(); }
  std::uint64_t failed() const { return failed_.load(); }

 private:
  Options options_;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> failed_{0};
};

namespace fileops {

// CreateFileW through the hook. The handle is never inheritable.
Result<UniqueFile> Create(std::string_view path, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags = FILE_ATTRIBUTE_NORMAL);
// All bytes, in as many WriteFile calls as needed.
Error Write(HANDLE file, std::string_view path, std::string_view bytes);
Error Flush(HANDLE file, std::string_view path);
// Moves from onto to, replacing to, and returns only once the move is on disk.
Error Rename(std::string_view from, std::string_view to);
// Moves from to to, failing when to exists (the target is never replaced, so a file that
// somebody else put there survives); returns only once the move is on disk.
Error Move(std::string_view from, std::string_view to);
// Deletes a file; a read-only file is made writable first.
Error Delete(std::string_view path);
// The folder with every missing parent (one hook call per folder made; see common/folders.h).
Error CreateFolders(std::string_view path);
Error CreateFolder(std::string_view path);
Error RemoveFolder(std::string_view path);

}  // namespace fileops

}  // namespace lumvik::release
