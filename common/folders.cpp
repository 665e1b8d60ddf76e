#include "common/folders.h"

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <functional>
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

using LevelQuery = std::function<FolderLevel(std::string_view path)>;

FolderLevel PlainLevel(std::string_view path) {
  Result<FileInfo> info = LinkStatus(path);
  if (!info.ok()) return FolderLevel::kMissing;
  return info->isDir() ? FolderLevel::kFolder : FolderLevel::kOther;
}

// How many levels below the volume root exist (as anything), found by halving.
std::size_t ExistingLevels(std::string_view path, std::size_t total, const LevelQuery& level) {
  std::size_t low = 0, high = total;  // levels up to low exist; above high they do not
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (level(levelPath(path, mid, total)) != FolderLevel::kMissing) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

// Below a folder this call made, a longer missing tail is built bottom-up beside it.
constexpr std::size_t kShortestWrappedTail = 8;
constexpr std::string_view kScratchPrefix = ".lumvik-mkdir-";

std::string ScratchPrefix(std::string_view parent) {
  char tag[40];
  snprintf(tag, sizeof tag, "%lx-%llx-", GetCurrentProcessId(),
           static_cast<unsigned long long>(GetTickCount64()));
  return winpath::Join(parent, std::string(kScratchPrefix) + tag);
}

bool MakeFolder(const std::string& path) { return CreateDirectoryW(Win32Path(path).c_str(), nullptr); }

bool MoveFolder(const std::string& from, const std::string& to) {
  return MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), 0);
}

// Takes apart a scratch chain whose top stands for levels[first]: each level is moved up beside
// the top and the emptied one removed, so nothing deep is opened. Best effort.
void UnwrapScratch(std::string top, const std::vector<std::string>& levels, std::size_t first,
                   const std::string& prefix) {
  for (std::size_t j = first;; ++j) {
    if (j + 1 < levels.size()) {
      const std::string up = prefix + "u" + std::to_string(j);
      if (MoveFolder(winpath::Join(top, levels[j + 1]), up)) {
        RemoveDirectoryW(Win32Path(top).c_str());
        top = up;
        continue;
      }
    }
    RemoveDirectoryW(Win32Path(top).c_str());
    return;
  }
}

// Makes parent\levels[0]\...\levels[n-1] (parent exists and is fresh) without opening anything
// deep: under Wine an open resolves the whole path, so making a chain top-down costs the cube of
// its depth. The deepest level is made first as a scratch folder in parent, each finished chain
// is moved into a new scratch folder that stands for the level above it, and the whole chain is
// renamed into place at the end. A failure leaves no scratch folder (best effort).
Error WrapChain(const std::string& parent, const std::vector<std::string>& levels) {
  const std::string prefix = ScratchPrefix(parent);
  auto levelPath = [&](std::size_t j) {
    std::string p = parent;
    for (std::size_t k = 0; k <= j; ++k) p = winpath::Join(p, levels[k]);
    return p;
  };
  std::string chain;  // the scratch folder standing for level j + 1, with all below it
  for (std::size_t j = levels.size(); j-- > 0;) {
    const std::string next = prefix + std::to_string(j);
    if (!MakeFolder(next)) {
      Error e = Error::System(GetLastError(), "mkdir", levelPath(j));
      if (!chain.empty()) UnwrapScratch(chain, levels, j + 1, prefix);
      return e;
    }
    if (!chain.empty() && !MoveFolder(chain, winpath::Join(next, levels[j + 1]))) {
      Error e = Error::System(GetLastError(), "mkdir", levelPath(j + 1));
      RemoveDirectoryW(Win32Path(next).c_str());
      UnwrapScratch(chain, levels, j + 1, prefix);
      return e;
    }
    chain = next;
  }
  if (!MoveFolder(chain, winpath::Join(parent, levels[0]))) {
    Error e = Error::System(GetLastError(), "mkdir", levelPath(0));
    UnwrapScratch(chain, levels, 0, prefix);
    return e;
  }
  return {};
}

// The levels names[i-1] .. names[0] (top-down) below `at`, a folder this call made: every level
// is offered to beforeCreate first, top-down, and those before the first refusal are made.
Error WrapTail(const std::string& at, const std::vector<std::string>& names, std::size_t i,
               const std::function<Error(std::string_view)>& beforeCreate) {
  std::vector<std::string> levels;
  Error refused;
  std::string level = at;
  while (i-- > 0) {
    level = winpath::Join(level, names[i]);
    if (beforeCreate) refused = beforeCreate(level);
    if (refused) break;
    levels.push_back(names[i]);
  }
  if (!levels.empty()) {
    if (Error e = WrapChain(at, levels)) return e;
  }
  return refused;
}

// Each missing level by the caller's own create call, by its whole path and top-down, so that
// the caller's seam sees every folder made (the root too, should even that be missing).
Error createEachLevel(std::string_view path, const std::string& root, const std::vector<std::string>& names,
                      const FolderSteps& steps, const LevelQuery& level) {
  const std::size_t existing = ExistingLevels(path, names.size(), level);
  std::string at = root;
  for (std::size_t i = names.size(); i-- > names.size() - existing;) at = winpath::Join(at, names[i]);
  std::vector<std::string> missing;
  const FolderLevel deepest = level(at);  // the root when nothing below it exists
  if (existing == 0 && deepest == FolderLevel::kMissing) {
    missing.push_back(root);
  } else if (existing == names.size()) {
    if (deepest == FolderLevel::kFolder) return {};
    return Error::System(ERROR_ALREADY_EXISTS, "mkdir", at);
  } else if (deepest == FolderLevel::kOther) {
    if (Error e = steps.notAFolder ? steps.notAFolder(at) : Error::System(ERROR_ALREADY_EXISTS, "mkdir", at)) {
      return e;
    }
  }
  for (std::size_t i = names.size() - existing; i-- > 0;) {
    at = winpath::Join(at, names[i]);
    missing.push_back(at);
  }
  for (const std::string& folder : missing) {
    if (steps.beforeCreate) {
      if (Error e = steps.beforeCreate(folder)) return e;
    }
    Error made = steps.createFolder(folder);
    if (made && !(made.IsSystem(ERROR_ALREADY_EXISTS) && level(folder) == FolderLevel::kFolder)) return made;
  }
  return {};
}

}  // namespace

Error CreateFolderChain(std::string_view path, const FolderSteps& steps) {
  // The volume root and the names below it, top down (text only, no file-system access).
  std::vector<std::string> names;
  std::string root(path);
  for (std::string parent = winpath::Dir(root); parent != root; parent = winpath::Dir(root)) {
    names.push_back(winpath::Base(root));
    root = std::move(parent);
  }
  const LevelQuery level = steps.attributes ? steps.attributes : LevelQuery(PlainLevel);
  if (steps.createFolder) return createEachLevel(path, root, names, steps, level);
  const std::function<Error(std::string_view)>& beforeCreate = steps.beforeCreate;
  // Under Wine an open costs in proportion to the depth of the name, and the more so for a
  // name that is missing: so the levels that exist are found with a few queries of whole paths
  // (existence only grows towards the root), and only the missing ones are opened one by one.
  std::size_t existing = ExistingLevels(path, names.size(), level);
  std::string at = root;
  for (std::size_t i = names.size(); i-- > names.size() - existing;) at = winpath::Join(at, names[i]);
  if (existing > 0) {
    if (level(at) == FolderLevel::kFolder) {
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
    if (creating && i >= kShortestWrappedTail) return WrapTail(at, names, i, beforeCreate);
  }
  return {};
}

Error CreateFolderChain(std::wstring_view path, const FolderSteps& steps) {
  std::string utf8 = WideToUtf8(path);
  if (Utf8ToWide(utf8) != path) return Error::System(ERROR_INVALID_NAME, "mkdir", utf8);
  return CreateFolderChain(winpath::Clean(utf8), steps);
}

}  // namespace lumvik
