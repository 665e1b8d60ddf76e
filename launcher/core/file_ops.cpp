/*
 * Routes each mutating Win32 file call through one seam. BeforeFileCall gets the call kind and its
 * paths, and a nonzero answer becomes the last error and the call's failure value without the call
 * running. Otherwise the call runs, AfterFileCall follows, and the call's own result is returned.
 * FileCallName gives each call kind a short text name. CreateFolderTree builds a chain of folders
 * through CreateFolderChain, whose create step uses CreateFolder, so each level it makes passes
 * the seam separately.
 */
#include "launcher/core/file_ops.h"

#include "common/folders.h"
#include "common/text.h"
#include "launcher/core/test_hooks_core.h"

namespace lumvik::launcher {
namespace {

// A zero code lets the call run. Any other code is set as the thread's last error, so the caller
// sees the same failure convention as from the Win32 call itself.
bool Refused(DWORD code) {
  if (code == 0) return false;
  SetLastError(code);
  return true;
}

// One file call through the seam: refused before it runs, or run and then, in a test build,
// perhaps the end of the process.
template <class Result, class Call>
Result ThroughSeam(FileCall call, const std::wstring& path, const std::wstring& other, Result refused, Call run) {
  // The refusal comes before run, so a refused call leaves the disk untouched.
  if (Refused(BeforeFileCall(call, path, other))) return refused;
  // AfterFileCall only runs once the call has fully finished, so whatever happens there sees the
  // call's effect already on disk.
  const Result result = run();
  AfterFileCall();
  return result;
}

}  // namespace

std::wstring_view FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kCreate: return L"create";
    case FileCall::kWrite: return L"write";
    case FileCall::kFlush: return L"flush";
    case FileCall::kMove: return L"move";
    case FileCall::kReplace: return L"replace";
    case FileCall::kDelete: return L"delete";
    case FileCall::kCreateFolder: return L"create-folder";
  }
  // Reached only for a value outside the listed enumerators, because the switch has no default.
  return L"?";
}

namespace file_ops {

HANDLE CreateForWriting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
  // A refusal yields INVALID_HANDLE_VALUE, the same value CreateFileW returns on failure, so
  // callers need only one check.
  return ThroughSeam(FileCall::kCreate, path, {}, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  });
}

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
  // The whole buffer is one seam call, however many WriteFile pieces it takes. No path is known
  // here, only the handle.
  return ThroughSeam(FileCall::kWrite, {}, {}, false, [&] {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      // Each piece is capped at 1 GiB so it fits a DWORD. For example, 2.5 GiB fully written goes
      // out as 1 GiB, 1 GiB, then 0.5 GiB.
      const DWORD piece = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
      DWORD written = 0;
      if (!WriteFile(file, bytes, piece, &written, nullptr)) return false;
      // A successful write of zero bytes would make no progress and loop forever, so it is turned
      // into a failure.
      if (written == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
      }
      // The loop advances by the count actually written, so after a partial write the rest is sent
      // on the next pass.
      bytes += written;
      size -= written;
    }
    return true;
  });
}

bool Flush(HANDLE file) {
  return ThroughSeam(FileCall::kFlush, {}, {}, false, [&] { return FlushFileBuffers(file) != FALSE; });
}

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
  return ThroughSeam(FileCall::kMove, from, to, false,
                     [&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE; });
}

bool Replace(const std::wstring& target, const std::wstring& replacement,
             const std::wstring& backup, DWORD flags) {
  // The seam sees the target as the path and the replacement as the other path.
  return ThroughSeam(FileCall::kReplace, target, replacement, false, [&] {
    return ReplaceFileW(target.c_str(), replacement.c_str(), backup.empty() ? nullptr : backup.c_str(), flags,
                        nullptr, nullptr) != FALSE;
  });
}

bool Delete(const std::wstring& path) {
  return ThroughSeam(FileCall::kDelete, path, {}, false, [&] { return DeleteFileW(path.c_str()) != FALSE; });
}

bool CreateFolder(const std::wstring& path) {
  return ThroughSeam(FileCall::kCreateFolder, path, {}, false,
                     [&] { return CreateDirectoryW(path.c_str(), nullptr) != FALSE; });
}

bool CreateFolderTree(const std::wstring& path) {
  // An empty path is success; nothing is made and the seam is never called.
  if (path.empty()) return true;
  FolderSteps steps;
  // Each level arrives as UTF-8 and is converted back to wide. GetLastError is read right after
  // CreateFolder fails, before any other call can overwrite it.
  steps.createFolder = [](std::string_view level) {
    return CreateFolder(Utf8ToWide(level)) ? Error() : Error::System(GetLastError(), "mkdir", level);
  };
  // A level counts as missing when its attributes cannot be read, and as other when it exists but
  // is not a directory.
  steps.attributes = [](std::string_view level) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(level).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderLevel::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderLevel::kFolder : FolderLevel::kOther;
  };
  // Only a missing parent is made first; whatever else is in the way, the system names it.
  steps.notAFolder = [](std::string_view) { return Error(); };
  const Error failure = CreateFolderChain(std::wstring_view(path), steps);
  if (!failure) return true;
  // The chain's system code becomes the last error again, so the caller gets the Win32 convention
  // of false plus GetLastError.
  SetLastError(failure.SystemCode());
  return false;
}

}  // namespace file_ops

}  // namespace lumvik::launcher
