/*
 * Sends every disk-changing operation through one process-wide hook and then to the matching Win32
 * call, turning a failure into an Error that names the operation and its path. The hook pointer is
 * shared by all threads as an atomic. ScopedFileOpHook swaps a hook in and puts the previous one
 * back. FailingFileOps is a hook that numbers the calls and fails chosen ones. Each fileops
 * function asks the hook first, so a hook error means the Win32 call is never made.
 */
#include "internal/release/fileops.h"

#include <limits>

#include "common/fileinfo.h"
#include "common/folders.h"

namespace lumvik::release {

namespace {

// Null means no hook, and then before() lets every operation through.
std::atomic<FileOpHook*> gHook{nullptr};

Error before(FileOp op, std::string_view path, std::string_view to = {}) {
  FileOpHook* hook = gHook.load();
  return hook ? hook->Before(op, path, to) : Error();
}

// The word used in error texts, which differs from FileOpName: kRename and kMove both read
// "rename", and kDelete and kRemoveFolder both read "remove".
std::string verb(FileOp op) {
  switch (op) {
    case FileOp::kCreate: return "open";
    case FileOp::kWrite: return "write";
    case FileOp::kFlush: return "flush";
    case FileOp::kRename: return "rename";
    case FileOp::kMove: return "rename";
    case FileOp::kDelete: return "remove";
    case FileOp::kCreateFolder: return "mkdir";
    case FileOp::kRemoveFolder: return "remove";
  }
  return "file operation";
}

// With a target, the two paths are joined by one space, so a failed Rename("a", "b") reports the
// path "a b".
Error systemError(DWORD code, FileOp op, std::string_view path, std::string_view to = {}) {
  if (to.empty()) return Error::System(code, verb(op), path);
  std::string both(path);
  both.append(" ").append(to);
  return Error::System(code, verb(op), both);
}

}  // namespace

std::string_view FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kCreate: return "create";
    case FileOp::kWrite: return "write";
    case FileOp::kFlush: return "flush";
    case FileOp::kRename: return "rename";
    case FileOp::kMove: return "move";
    case FileOp::kDelete: return "delete";
    case FileOp::kCreateFolder: return "create-folder";
    case FileOp::kRemoveFolder: return "remove-folder";
  }
  return "?";
}

// exchange returns the hook being replaced and the destructor stores it back, so nested scopes
// must end in reverse order for each one to be restored.
ScopedFileOpHook::ScopedFileOpHook(FileOpHook* hook) : previous_(gHook.exchange(hook)) {}
ScopedFileOpHook::~ScopedFileOpHook() { gHook.store(previous_); }

Error FailingFileOps::Before(FileOp op, std::string_view path, std::string_view to) {
  // The kind filter comes before the increment, so with kindFilter set, count_ numbers only
  // operations of onlyKind and every other kind always passes.
  if (options_.kindFilter && op != options_.onlyKind) return {};
  std::uint64_t n = ++count_;
  if (options_.failAt == 0) return {};
  // With failAt 3, calls 1 and 2 pass and call 3 fails; calls 4, 5 and on also fail with
  // stopAfter, and pass without it.
  if (n == options_.failAt || (options_.stopAfter && n > options_.failAt)) {
    ++failed_;
    return systemError(options_.code, op, path, to);
  }
  return {};
}

namespace fileops {

Result<UniqueFile> Create(std::string_view path, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags) {
  if (Error e = before(FileOp::kCreate, path)) return e;
  UniqueFile f(CreateFileW(Win32Path(path).c_str(), access, share, nullptr, disposition, flags,
                           nullptr));
  if (!f) return systemError(GetLastError(), FileOp::kCreate, path);
  return f;
}

Error Write(HANDLE file, std::string_view path, std::string_view bytes) {
  if (Error e = before(FileOp::kWrite, path)) return e;
  while (!bytes.empty()) {
    // WriteFile takes a DWORD length, so bytes go out in pieces of at most 1 << 30 (1073741824); a
    // 3 GiB buffer needs at least three calls.
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data(), piece, &wrote, nullptr)) {
      return systemError(GetLastError(), FileOp::kWrite, path);
    }
    // A successful call that wrote nothing would make this loop repeat forever, so it is reported
    // as ERROR_WRITE_FAULT.
    if (wrote == 0) return systemError(ERROR_WRITE_FAULT, FileOp::kWrite, path);
    bytes.remove_prefix(wrote);
  }
  return {};
}

Error Flush(HANDLE file, std::string_view path) {
  if (Error e = before(FileOp::kFlush, path)) return e;
  if (!FlushFileBuffers(file)) return systemError(GetLastError(), FileOp::kFlush, path);
  return {};
}

Error Rename(std::string_view from, std::string_view to) {
  if (Error e = before(FileOp::kRename, from, to)) return e;
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing target, and
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move is flushed.
  if (!MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return systemError(GetLastError(), FileOp::kRename, from, to);
  }
  return {};
}

Error Move(std::string_view from, std::string_view to) {
  if (Error e = before(FileOp::kMove, from, to)) return e;
  // Without MOVEFILE_REPLACE_EXISTING the call fails when the target already exists.
  if (!MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return systemError(GetLastError(), FileOp::kMove, from, to);
  }
  return {};
}

Error Delete(std::string_view path) {
  if (Error e = before(FileOp::kDelete, path)) return e;
  std::wstring w = Win32Path(path);
  if (DeleteFileW(w.c_str())) return {};
  DWORD code = GetLastError();
  // Access denied may come from the read-only attribute. For a file (not a folder) that has it,
  // the attribute is cleared and the delete is tried once more. If clearing fails, the first error
  // is reported; if the second delete fails, its error is reported and the file stays writable.
  if (code == ERROR_ACCESS_DENIED) {
    DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(w.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      if (DeleteFileW(w.c_str())) return {};
      code = GetLastError();
    }
  }
  return systemError(code, FileOp::kDelete, path);
}

Error CreateFolder(std::string_view path) {
  if (Error e = before(FileOp::kCreateFolder, path)) return e;
  if (!CreateDirectoryW(Win32Path(path).c_str(), nullptr)) {
    return systemError(GetLastError(), FileOp::kCreateFolder, path);
  }
  return {};
}

Error CreateFolders(std::string_view path) {
  FolderSteps steps;
  // The hook is asked once per folder level that CreateFolderChain creates, as kCreateFolder with
  // that level's path.
  steps.beforeCreate = [](std::string_view level) { return before(FileOp::kCreateFolder, level); };
  return CreateFolderChain(path, steps);
}

Error RemoveFolder(std::string_view path) {
  if (Error e = before(FileOp::kRemoveFolder, path)) return e;
  if (!RemoveDirectoryW(Win32Path(path).c_str())) {
    return systemError(GetLastError(), FileOp::kRemoveFolder, path);
  }
  return {};
}

}  // namespace fileops

}  // namespace lumvik::release
