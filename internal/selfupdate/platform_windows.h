// The self-updater's file and process primitives. Every file it reads, writes, replaces or
// deletes goes through here: links and reparse points are refused, writes reach the disk
// before they replace anything, and cross-process exclusion rests on files held open with
// share mode 0 (the lock ends when the handle, or the process, ends).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/child_process.h"
#include "common/error.h"
#include "common/exclusive_lock.h"
#include "common/handles.h"

namespace lumvik::selfupdate {

// Fails with "link/reparse blocked: <component>" when the path, or any ancestor that exists,
// is a symbolic link, a junction or any other reparse point. Missing components are skipped,
// so a path whose tail does not exist yet passes.
Error NoLinks(std::string_view path);

// Creates the folder and its missing parents (an existing folder is success).
Error MakeFolders(std::string_view path);

// The file holds exactly the bytes afterwards, or is unchanged: written to ".write-*" beside
// it, flushed, then renamed over it with write-through. No temporary file is left either way.
Error Atomic(std::string_view path, std::string_view bytes);

// MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
Error Replace(std::string_view source, std::string_view target);

// Deletes one file (not a folder); a missing file is success.
Error RemoveFile(std::string_view path);

// True only when the error says that the entry, or a folder of its path, does not exist
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND). Error::IsNotFound also takes a network path that
// could not be reached for a missing one; here that is a failure like any other, since acting on
// "missing" (no journal, nothing to remove) where the files are only out of reach for a moment
// would delete or skip what is still there.
bool IsMissing(const Error& e);

// One line on the process's error stream (nothing when it has none): what a run leaves behind
// without failing for it.
void NoteOnErrorStream(std::string_view line);

// Deletes the tree at path (common/tree_removal.h); missing is success. Every entry is checked
// first, so a tree that holds a link anywhere is refused with nothing removed; the first failed
// removal ends it.
Error RemoveTree(std::string_view path);

// A unique name beside the target: the folder, then prefix and a suffix no other run uses.
std::string TemporaryName(std::string_view folder, std::string_view prefix);

// A new temporary file (CREATE_NEW, share mode 0) in a folder, named prefix + a unique suffix.
// It is removed when this object ends unless it was committed onto its target.
class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile();

  static Result<TempFile> Create(std::string_view folder, std::string_view prefix);
  const std::string& path() const { return path_; }
  Error Write(const void* data, std::size_t size);
  // Flushes to disk and closes; the flush error wins over the close error.
  Error FlushAndClose();
  // Replace onto target after FlushAndClose; the file is gone either way afterwards.
  Error CommitTo(std::string_view target);
  // The open file for the caller, who removes the name from now on (nothing is removed here).
  UniqueFile HandOver();

 private:
  void discard();
  std::string path_;
  UniqueFile handle_;
};

// An exclusive lock file (never deleted): the share-0 lock of common/exclusive_lock.h, whose
// open is a step of the seam.
using FileLock = ExclusiveLock;
// "another launcher update is active: <system error>" while another handle holds it.
Result<FileLock> Lock(std::string_view path);
// Lock tried again every 200 ms until it succeeds or the wait has passed since the first
// attempt; then the last attempt's error.
Result<FileLock> LockWithin(std::string_view path, std::chrono::milliseconds wait);

// The launcher process that waits for this run: its handle, checked to be
// <root>\LumvikGRLauncher.exe.
class ParentProcess {
 public:
  ParentProcess() = default;
  explicit ParentProcess(UniqueHandle process) : process_(std::move(process)) {}
  // Success once the process has ended; "launcher did not close; update postponed" when it
  // is still running after the time-out.
  Error waitParentExit(std::chrono::milliseconds timeout) const;
  void Close() { process_.reset(); }
  HANDLE handle() const { return process_.get(); }

 private:
  UniqueHandle process_;
};
// The OpenProcess error is passed on unchanged (87: no such process); another image gives
// "unexpected parent process: <query status>".
Result<ParentProcess> Parent(std::uint32_t pid, std::string_view root);

// Proves nobody holds the file open: an exclusive open that is closed at once.
Error ProbeReplacement(std::string_view path);

// Process attributes of a child that must show nothing: a hidden window on top of the
// CREATE_NO_WINDOW that every hidden child start gives.
struct Hidden {
  static void Apply(ChildCommand& command) { command.hideWindow = true; }
};

}  // namespace lumvik::selfupdate
