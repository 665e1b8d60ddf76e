/*
 * The Windows primitives the self-updater builds on: link checks, folder creation, uniquely named
 * temporary files, durable replacement, removal of files and trees, a cross-process lock, a
 * parent-process check and a replacement probe. Disk changes go through the seam:: functions, with
 * the stderr write and the probe's open marked as exempt. A TempFile is used in the order Create,
 * Write, FlushAndClose, CommitTo. Its destructor deletes the file unless CommitTo renamed it or
 * HandOver passed it on.
 */
#include "internal/selfupdate/platform_windows.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "common/durable_write.h"
#include "common/exclusive_lock.h"
#include "common/fileinfo.h"
#include "common/folders.h"
#include "common/format.h"
#include "common/link_walk.h"
#include "common/text.h"
#include "common/tree_removal.h"
#include "common/winpath.h"
#include "internal/selfupdate/fault_seam.h"

namespace lumvik::selfupdate {

namespace {

bool isBlocked(const FileInfo& info) { return !IsLinkFree(info, Placeholders::kRefused); }

Error lastError(std::string_view op, std::string_view path) {
  return Error::System(GetLastError(), op, path);
}

// All bytes into the open file, in pieces of at most 1 GiB.
Error writeAll(HANDLE file, std::string_view path, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Each call gets at most 1 << 30 bytes, so the count fits a DWORD. A 3 GiB buffer needs at
    // least three calls, and a short write is continued from where it stopped.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD wrote = 0;
    if (!seam::Write(file, p, chunk, &wrote, path)) return lastError("write", path);
    p += wrote;
    size -= wrote;
  }
  return Error();
}

}  // namespace

Error NoLinks(std::string_view path) {
  Result<std::string> abs = AbsolutePath(path);
  if (!abs.ok()) return abs.error();
  // From the path up; missing levels are looked past, every reparse point is refused.
  LinkWalkFault fault = WalkLinks(winpath::Clean(*abs), {Placeholders::kRefused, WalkOrder::kPathFirst});
  // A failed query comes back as its own cause. A found link becomes "link/reparse blocked:" with
  // its level, which for a path below a link is the link itself.
  if (fault.kind == LinkWalkFault::Kind::kQueryFailed) return fault.cause;
  if (fault) return Errorf("link/reparse blocked: %s", fault.level);
  return Error();
}

Error MakeFolders(std::string_view path) {
  FolderSteps steps;
  steps.createFolder = [](std::string_view level) {
    return seam::CreateFolder(level) ? Error() : lastError("mkdir", level);
  };
  return CreateFolderChain(winpath::Clean(path), steps);
}

std::string TemporaryName(std::string_view folder, std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // The process id separates processes, the performance counter separates moments, and the
  // process-wide atomic counter separates calls within one tick in this process.
  std::string suffix = Sprintf("%d-%x-%d", GetCurrentProcessId(),
                               static_cast<std::uint64_t>(now.QuadPart), counter.fetch_add(1));
  return winpath::Join(folder, std::string(prefix) + suffix);
}

// std::exchange empties other's path, so its destructor deletes nothing.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), handle_(std::move(other.handle_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // This object's own temporary file is deleted before it takes over the other one.
    discard();
    path_ = std::move(other.path_);
    other.path_.clear();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  // The handle is closed first: the file was opened with no sharing, so deleting it while it is
  // open would fail.
  handle_.reset();
  if (!path_.empty()) seam::Delete(path_);
  path_.clear();
}

Result<TempFile> TempFile::Create(std::string_view folder, std::string_view prefix) {
  TempFile t;
  // Only a name collision (ERROR_FILE_EXISTS from CREATE_NEW) tries a new name, up to 16 times.
  // Any other failure returns at once; sixteen collisions are reported against the folder.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = TemporaryName(folder, prefix);
    t.handle_.reset(seam::CreateForWriting(path, GENERIC_WRITE, 0, CREATE_NEW));
    if (t.handle_) {
      t.path_ = std::move(path);
      return t;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return lastError("create", path);
  }
  return Error::System(ERROR_FILE_EXISTS, "create", folder);
}

Error TempFile::Write(const void* data, std::size_t size) {
  return writeAll(handle_.get(), path_, data, size);
}

Error TempFile::FlushAndClose() {
  Error failure;
  // The close is tried even after a failed flush, and the flush error is the one kept. path_ stays
  // set, so the destructor still deletes an uncommitted file.
  if (!seam::Flush(handle_.get(), path_)) failure = lastError("flush", path_);
  HANDLE h = handle_.release();
  if (!CloseHandle(h) && !failure) failure = lastError("close", path_);
  return failure;
}

UniqueFile TempFile::HandOver() {
  // With the path cleared, the destructor will not delete the file. The caller owns its cleanup
  // from here, as Atomic's remove step shows.
  path_.clear();
  return std::move(handle_);
}

// On a failed rename the path is kept, so the destructor removes the temporary file.
Error TempFile::CommitTo(std::string_view target) {
  Error replaced = Replace(path_, target);
  if (!replaced) path_.clear();  // renamed: nothing left to remove
  return replaced;
}

Error Atomic(std::string_view path, std::string_view bytes) {
  if (Error e = NoLinks(path)) return e;
  std::string folder = winpath::Dir(path);
  if (Error e = MakeFolders(folder)) return e;
  Result<TempFile> temp = TempFile::Create(folder, ".write-");
  if (!temp.ok()) return temp.error();
  // Copied before HandOver clears the path.
  const std::string name = temp->path();
  // Every step through the seam; the flush error wins over the close error, as in FlushAndClose.
  DurableWriteSteps steps;
  steps.write = [](HANDLE file, std::string_view t, std::string_view b) {
    return writeAll(file, t, b.data(), b.size());
  };
  steps.flush = [](HANDLE file, std::string_view t) {
    return seam::Flush(file, t) ? Error() : lastError("flush", t);
  };
  steps.close = [](HANDLE file, std::string_view t) {
    return CloseHandle(file) ? Error() : lastError("close", t);
  };
  steps.replace = [](std::string_view from, std::string_view to) { return Replace(from, to); };
  steps.remove = [](std::string_view t) { seam::Delete(t); };
  return ReplaceDurably(temp->HandOver(), name, path, bytes, steps);
}

Error Replace(std::string_view source, std::string_view target) {
  if (Error e = NoLinks(source)) return e;
  if (Error e = NoLinks(target)) return e;
  // MOVEFILE_REPLACE_EXISTING overwrites a target file, and MOVEFILE_WRITE_THROUGH returns only
  // once the move is on disk. The tests show the rename failing while another process holds the
  // target or when the target is a folder.
  if (!seam::Move(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Errorf("rename %s %s: %s", std::string(source), std::string(target),
                  SystemMessage(GetLastError()));
  }
  return Error();
}

Error RemoveFile(std::string_view path) {
  if (Error e = NoLinks(path)) return e;
  if (!seam::Delete(path)) {
    DWORD code = GetLastError();
    // A file that is already gone counts as removed.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Error();
    return Error::System(code, "remove", path);
  }
  return Error();
}

bool IsMissing(const Error& e) { return e.IsSystem(ERROR_FILE_NOT_FOUND) || e.IsSystem(ERROR_PATH_NOT_FOUND); }

void NoteOnErrorStream(std::string_view line) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  // Without a standard error handle nothing is written, and the write's own result is not checked.
  if (!h || h == INVALID_HANDLE_VALUE) return;
  std::string text = std::string(line) + "\n";
  DWORD wrote = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);  // seam-exempt: stderr
}

Error RemoveTree(std::string_view path) {
  Result<FileInfo> top = LinkStatus(path);
  // LinkStatus comes first, so a missing path is success before NoLinks runs.
  if (!top.ok()) return IsMissing(top.error()) ? Error() : top.error();
  if (Error e = NoLinks(path)) return e;
  // Every entry is checked before anything is removed; every change goes through the seam, and
  // the first failure ends the removal.
  TreeRemovalSteps steps;
  steps.check = [](std::string_view entry, const FileInfo& info) {
    return isBlocked(info) ? Errorf("link/reparse blocked: %s", entry) : Error();
  };
  steps.listFailed = [](std::string_view folder, DWORD code, bool opening) {
    return Error::System(code, opening ? "FindFirstFile" : "FindNextFile", folder);
  };
  steps.move = [](std::string_view from, std::string_view to) {
    // Without MOVEFILE_REPLACE_EXISTING, the move fails rather than overwrite an existing name.
    return seam::Move(from, to, MOVEFILE_WRITE_THROUGH) ? Error() : lastError("move", from);
  };
  steps.removeFile = [](std::string_view file) {
    if (seam::Delete(file)) return Error();
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? Error() : Error::System(code, "remove", file);
  };
  steps.removeFolder = [](std::string_view folder) {
    if (seam::RemoveFolder(folder)) return Error();
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Error();
    return Error::System(code, "remove", folder);
  };
  return RemoveCheckedTree(winpath::Clean(path), *top, RemovalFailures::kStop, steps);
}

Result<FileLock> Lock(std::string_view path) {
  if (Error e = NoLinks(path)) return e;
  ExclusiveLockSteps steps;
  steps.open = [](std::string_view file, DWORD access, DWORD share, DWORD disposition) {
    return seam::CreateForWriting(file, access, share, disposition);
  };
  Result<ExclusiveLock> lock = TakeExclusiveLock(path, steps);
  // %w keeps the cause, so callers can still test it with IsSystem, as the Lock test does for
  // ERROR_SHARING_VIOLATION.
  if (!lock.ok()) return Errorf("another launcher update is active: %w", lock.error());
  return std::move(lock.value());
}

Result<FileLock> LockWithin(std::string_view path, std::chrono::milliseconds wait) {
  // One attempt is always made, even with a zero wait. After that it tries every 200 ms until the
  // tick count passes the end, about six tries for 1000 ms, and returns the last failure.
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  for (;;) {
    Result<FileLock> lock = Lock(path);
    if (lock.ok() || GetTickCount64() >= end) return lock;
    Sleep(200);
  }
}

Error ParentProcess::waitParentExit(std::chrono::milliseconds timeout) const {
  // WAIT_TIMEOUT falls through to the postponement error.
  DWORD r = WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count()));
  if (r == WAIT_FAILED) return Error::System(GetLastError());
  if (r == WAIT_OBJECT_0) return Error();
  return Error::New("launcher did not close; update postponed");
}

Result<ParentProcess> Parent(std::uint32_t pid, std::string_view root) {
  // SYNCHRONIZE lets waitParentExit wait on the handle, and limited query rights are enough for
  // the image name. A failed open, as for a pid that no longer exists, returns the bare system
  // error.
  UniqueHandle h(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return Error::System(GetLastError());
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  BOOL ok = QueryFullProcessImageNameW(h.get(), 0, image.data(), &size);
  DWORD status = ok ? ERROR_SUCCESS : GetLastError();
  if (ok) {
    image.resize(size);
    std::string expected = winpath::Join(root, "LumvikGRLauncher.exe");
    // Both paths are cleaned and lower-cased, so letter case and redundant separators do not
    // matter.
    if (ToLower(winpath::Clean(WideToUtf8(image))) == ToLower(winpath::Clean(expected))) {
      return ParentProcess(std::move(h));
    }
  }
  // For a mismatched image, status is ERROR_SUCCESS, so only a failed query puts a real system
  // message here.
  return Errorf("unexpected parent process: %s", SystemMessage(status));
}

Error ProbeReplacement(std::string_view path) {
  if (Error e = NoLinks(path)) return e;
  // An exclusive open of an existing file changes nothing on disk.  seam-exempt
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,  // seam-exempt
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // No sharing is allowed, so the open fails whenever any other handle to the file is open; a
  // missing file fails too.
  if (h == INVALID_HANDLE_VALUE) return Error::System(GetLastError(), "open", path);
  if (!CloseHandle(h)) return Error::System(GetLastError(), "close", path);
  return Error();
}

}  // namespace lumvik::selfupdate
