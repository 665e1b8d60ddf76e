#include "common/tree_removal.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/handles.h"
#include "common/link_walk.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {

namespace {

// Folders moved up into the root of a tree that is being checked or removed.
constexpr std::string_view kHoistPrefix = ".lumvik-remove-";

// The plain steps, for those a caller leaves empty.
struct Steps {
  explicit Steps(const TreeRemovalSteps& given) : given_(given) {}

  Error Check(std::string_view path, const FileInfo& info) const {
    if (given_.check) return given_.check(path, info);
    if (IsLinkFree(info, Placeholders::kRefused)) return {};
    return Errorf("reparse point in a tree to remove: %s", path);
  }
  Error ListFailed(std::string_view folder, DWORD code, bool opening) const {
    if (given_.listFailed) return given_.listFailed(folder, code, opening);
    return Error::System(code, opening ? "open" : "readdir", folder);
  }
  Error Move(std::string_view from, std::string_view to) const {
    if (given_.move) return given_.move(from, to);
    if (!MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
      return Error::System(GetLastError(), "move", from);
    }
    return {};
  }
  Error RemoveFile(std::string_view file) const {
    if (given_.removeFile) return given_.removeFile(file);
    if (!DeleteFileW(Win32Path(file).c_str())) {
      Error e = Error::System(GetLastError(), "remove", file);
      if (!e.IsNotFound()) return e;
    }
    return {};
  }
  Error RemoveFolder(std::string_view folder) const {
    if (given_.removeFolder) return given_.removeFolder(folder);
    if (!RemoveDirectoryW(Win32Path(folder).c_str())) {
      Error e = Error::System(GetLastError(), "remove", folder);
      if (!e.IsNotFound()) return e;
    }
    return {};
  }

 private:
  const TreeRemovalSteps& given_;
};

bool IsDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Calls visit(child path, find data) for every entry of a folder; an error from visit stops.
template <class Visit>
Error ListFolder(const Steps& steps, const std::string& dir, Visit&& visit) {
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileExW(Win32Path(dir + "\\*").c_str(), FindExInfoBasic, &fd,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};  // an empty folder (no "." on some volumes)
    return steps.ListFailed(dir, code, true);
  }
  do {
    if (IsDotEntry(fd.cFileName)) continue;
    std::string child = dir + "\\" + WideToUtf8(fd.cFileName);
    if (Error e = visit(child, fd)) return e;
  } while (FindNextFileW(find.get(), &fd));
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) return steps.ListFailed(dir, code, false);
  return {};
}

// "<root>\.lumvik-remove-<process>-<time>-<pass>-": no other pass, here or in another process,
// uses it; a name taken all the same only makes its move fail.
std::string HoistPrefix(const std::string& root) {
  static std::atomic<unsigned> pass{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return winpath::Join(root, Sprintf("%s%x-%x-%d-", kHoistPrefix, GetCurrentProcessId(),
                                     static_cast<std::uint64_t>(now.QuadPart), pass.fetch_add(1)));
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLinkLike(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Every entry below a folder root passes the check, or none is removed and the tree is as it
// was found.
Error CheckEntries(const Steps& steps, const std::string& root) {
  struct Folder {
    std::string at, original;  // where it is now, where it was found
  };
  struct Move {
    std::string from, to;
  };
  std::vector<Move> moved;
  std::vector<Folder> folders{{root, root}};
  const std::string prefix = HoistPrefix(root);
  Error failed;
  std::string failedAt;  // the entry that failed the check, where it was found
  while (!folders.empty() && !failed) {
    const Folder dir = std::move(folders.back());
    folders.pop_back();
    failed = ListFolder(steps, dir.at, [&](const std::string& child, const WIN32_FIND_DATAW& fd) {
      std::string original = dir.original + "\\" + WideToUtf8(fd.cFileName);
      FileInfo info = FileInfoFromFindData(fd);
      if (Error e = steps.Check(child, info)) {
        failedAt = std::move(original);
        return e;
      }
      if (!info.isDir()) return Error();
      if (dir.at != root && !info.hasReparseBit()) {
        std::string up = prefix + std::to_string(moved.size() + 1);
        if (!steps.Move(child, up)) {
          moved.push_back({child, up});
          folders.push_back({std::move(up), std::move(original)});
          return Error();
        }
      }
      folders.push_back({child, std::move(original)});
      return Error();
    });
  }
  if (!failed) return {};
  bool restored = true;
  for (std::size_t i = moved.size(); i-- > 0;) restored &= !steps.Move(moved[i].to, moved[i].from);
  // Said of the entry where it was found, once it is there again.
  if (restored && !failedAt.empty() && !moved.empty()) {
    Result<FileInfo> now = LinkStatus(failedAt);
    if (!now.ok()) return now.error();
    if (Error again = steps.Check(failedAt, *now)) return again;
  }
  return failed;
}

// Removes a checked tree: children before their folder, never descending into a reparse folder.
Error RemoveEntries(const Steps& steps, const std::string& root, DWORD rootAttributes, RemovalFailures failures) {
  struct Pending {
    std::string path;
    bool descend;
  };
  if (!IsFolder(rootAttributes)) return steps.RemoveFile(root);
  Error first;
  // Keeps the first failure; true when the removal stops for it.
  auto keep = [&](Error e) {
    if (e && !first) first = std::move(e);
    return first && failures == RemovalFailures::kStop;
  };

  std::vector<Pending> stack;
  stack.push_back({root, !IsLinkLike(rootAttributes)});
  std::uint64_t hoisted = 0;
  const std::string prefix = HoistPrefix(root);
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (!top.descend) {
      const std::string folder = std::move(top.path);
      stack.pop_back();
      if (keep(steps.RemoveFolder(folder))) return first;
      continue;
    }
    top.descend = false;
    const std::string dir = top.path;
    std::vector<Pending> folders;
    const Error listed = ListFolder(steps, dir, [&](const std::string& child, const WIN32_FIND_DATAW& fd) {
      if (IsFolder(fd.dwFileAttributes)) {
        const bool descend = !IsLinkLike(fd.dwFileAttributes);
        if (descend && dir != root) {
          std::string up = prefix + std::to_string(++hoisted);
          if (!steps.Move(child, up)) {
            folders.push_back({std::move(up), true});
            return Error();
          }
        }
        folders.push_back({child, descend});
        return Error();
      }
      // With kStop the failure ends the listing; with kGoOn the listing goes on.
      return keep(steps.RemoveFile(child)) ? first : Error();
    });
    if (keep(listed)) return first;
    for (Pending& f : folders) stack.push_back(std::move(f));
  }
  return first;
}

}  // namespace

Error RemoveCheckedTree(std::string_view root, const FileInfo& rootInfo, RemovalFailures failures,
                        const TreeRemovalSteps& given) {
  const Steps steps(given);
  const std::string top(root);
  if (Error e = steps.Check(top, rootInfo)) return e;
  if (rootInfo.isDir()) {
    if (Error e = CheckEntries(steps, top)) return e;
  }
  return RemoveEntries(steps, top, rootInfo.attributes, failures);
}

}  // namespace lumvik
