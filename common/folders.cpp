#include "common/folders.h"

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "common/fileinfo.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {

namespace {

constexpr NTSTATUS kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY |
                                      FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One level, by its name relative to the open parent; the entry itself, never what a link
// points to.
NTSTATUS OpenLevel(HANDLE parent, std::wstring& name, ULONG disposition, HANDLE* out) {
  UNICODE_STRING us;
  us.Buffer = name.data();
  us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  return NtCreateFile(out, kFolderAccess, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                      disposition,
                      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                          FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT,
                      nullptr, 0);
}

Error LevelError(NTSTATUS status, std::string_view path) {
  if (status == kNotADirectory) return Error::System(ERROR_ALREADY_EXISTS, "mkdir", path);
  return Error::System(RtlNtStatusToDosError(status), "mkdir", path);
}

// The path of the level that lies `levels` below the volume root.
std::string levelPath(std::string_view path, std::size_t levels, std::size_t total) {
  std::string level(path);
  for (std::size_t i = total; i > levels; --i) level = winpath::Dir(level);
  return level;
}

// How many levels below the volume root exist (as anything), found by halving.
std::size_t existingLevels(std::string_view path, std::size_t total) {
  std::size_t low = 0, high = total;  // levels up to low exist; above high they do not
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    Result<FileInfo> info = LinkStatus(levelPath(path, mid, total));
    if (info.ok()) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

}  // namespace

Error CreateFolderChain(std::string_view path, const BeforeCreateFolder& beforeCreate) {
  // The volume root and the names below it, top down (text only, no file-system access).
  std::vector<std::string> names;
  std::string root(path);
  for (std::string parent = winpath::Dir(root); parent != root; parent = winpath::Dir(root)) {
    names.push_back(winpath::Base(root));
    root = std::move(parent);
  }
  // Under Wine an open costs in proportion to the depth of the name, and the more so for a
  // name that is missing: so the levels that exist are found with a few queries of whole paths
  // (existence only grows towards the root), and only the missing ones are opened one by one.
  std::size_t existing = existingLevels(path, names.size());
  std::string at = root;
  for (std::size_t i = names.size(); i-- > names.size() - existing;) at = winpath::Join(at, names[i]);
  if (existing > 0) {
    Result<FileInfo> info = LinkStatus(at);
    if (info.ok() && info->isDir()) {
      if (existing == names.size()) return {};
    } else {
      --existing;  // not a plain folder: its own open below says what it is
      at = winpath::Dir(at);
    }
  }
  UniqueFile current(CreateFileW(Win32Path(at).c_str(), kFolderAccess, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!current) return Error::System(GetLastError(), "mkdir", at);
  bool creating = false;  // below a folder this call made, every level is missing
  for (std::size_t i = names.size() - existing; i-- > 0;) {
    at = winpath::Join(at, names[i]);
    std::wstring name = Utf8ToWide(names[i]);
    HANDLE next = nullptr;
    NTSTATUS status = creating ? kObjectNameNotFound : OpenLevel(current.get(), name, FILE_OPEN, &next);
    if (status == kObjectNameNotFound || status == kObjectPathNotFound) {
      if (beforeCreate) {
        if (Error e = beforeCreate(at)) return e;
      }
      status = OpenLevel(current.get(), name, FILE_OPEN_IF, &next);
      creating = true;
    }
    if (!NT_SUCCESS(status)) return LevelError(status, at);
    current.reset(next);
  }
  return {};
}

}  // namespace lumvik
