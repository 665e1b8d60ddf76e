#include "internal/release/pathguard.h"

#include <bcrypt.h>

#include <array>
#include <vector>

#include "common/device_names.h"
#include "common/durable_write.h"
#include "common/format.h"
#include "common/link_walk.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/fileops.h"

namespace lumvik::release {

namespace {

constexpr auto kBadPathByte = [] {
  std::array<bool, 128> t{};
  for (char c : std::string_view("\\:<>|?*\"")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool isControl(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

// FileInfo from a directory listing, as a link-status query would give it.
FileInfo infoFromFindData(const WIN32_FIND_DATAW& fd) {
  FileInfo info;
  info.hasAttributeData = true;
  info.attributes = fd.dwFileAttributes;
  info.size = (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  info.creationTime = fd.ftCreationTime;
  info.lastAccessTime = fd.ftLastAccessTime;
  info.lastWriteTime = fd.ftLastWriteTime;
  if (info.hasReparseBit()) info.reparseTag = fd.dwReserved0;
  info.kind = ClassifyEntry(info.attributes, info.reparseTag);
  return info;
}

bool isDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Calls visit(child path, find data) for every entry of a folder; false from visit stops.
template <class Visit>
Error listFolder(const std::string& dir, Visit&& visit) {
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileExW(Win32Path(dir + "\\*").c_str(), FindExInfoBasic, &fd,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};  // an empty folder (no "." on some volumes)
    return Error::System(code, "open", dir);
  }
  do {
    if (isDotEntry(fd.cFileName)) continue;
    std::string child = dir + "\\" + WideToUtf8(fd.cFileName);
    if (Error e = visit(child, fd)) return e;
  } while (FindNextFileW(find.get(), &fd));
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) return Error::System(code, "readdir", dir);
  return {};
}

// Folders moved up into the root of a tree that is being removed.
constexpr std::string_view kHoistPrefix = ".lumvik-remove-";

std::string randomSuffix();

// Removes a checked tree: children before their folder, never descending into a reparse
// folder (one that appeared since the check is removed as the entry it is, not followed).
// Goes on past failures and returns the first.
//
// Under Wine every open costs in proportion to the depth of its path, so a folder found two
// levels below the root is first moved up into the root under a name of its own: nothing is
// opened deeper than that, and a chain of n folders costs n short operations, not n long ones.
// A folder that cannot be moved is emptied where it is.
Error removeAll(const std::string& root, DWORD rootAttributes) {
  struct Pending {
    std::string path;
    bool descend;
  };
  Error first;
  auto keep = [&](Error e) {
    if (e && !first) first = std::move(e);
  };
  auto isFolder = [](DWORD a) { return (a & FILE_ATTRIBUTE_DIRECTORY) != 0; };
  auto isLinkLike = [](DWORD a) { return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0; };
  if (!isFolder(rootAttributes)) return fileops::Delete(root);

  std::vector<Pending> stack;
  stack.push_back({root, !isLinkLike(rootAttributes)});
  std::uint64_t hoisted = 0;
  const std::string hoistPrefix = winpath::Join(root, std::string(kHoistPrefix) + randomSuffix() + "-");
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (!top.descend) {
      Error e = fileops::RemoveFolder(top.path);
      if (e && !e.IsNotFound()) keep(std::move(e));
      stack.pop_back();
      continue;
    }
    top.descend = false;
    const std::string dir = top.path;
    std::vector<Pending> folders;
    keep(listFolder(dir, [&](const std::string& child, const WIN32_FIND_DATAW& fd) {
      if (isFolder(fd.dwFileAttributes)) {
        const bool descend = !isLinkLike(fd.dwFileAttributes);
        if (descend && dir != root) {
          std::string up = hoistPrefix + std::to_string(++hoisted);
          if (!fileops::Move(child, up)) {
            folders.push_back({std::move(up), true});
            return Error();
          }
        }
        folders.push_back({child, descend});
      } else {
        Error e = fileops::Delete(child);
        if (e && !e.IsNotFound()) keep(std::move(e));
      }
      return Error();
    }));
    for (Pending& f : folders) stack.push_back(std::move(f));
  }
  return first;
}

// removeTree's check of every entry below a folder root. Under Wine listing a folder costs in
// proportion to the square of its depth, so, as removeAll does, a folder found two levels below
// the root is moved up into the root first, and no listing goes deeper than that: a chain of n
// folders costs n short steps. Nothing is removed here; when an entry fails the check, every
// folder moved is put back where it was (last first) and the tree is as it was found.
Error checkFlattening(const std::string& root) {
  struct Folder {
    std::string at, original;  // where it is now, where it was found
  };
  struct Move {
    std::string from, to;
  };
  std::vector<Move> moved;
  std::vector<Folder> folders{{root, root}};
  const std::string hoistPrefix = winpath::Join(root, std::string(kHoistPrefix) + randomSuffix() + "-");
  Error failed;
  std::string failedAt;  // the entry that failed the check, where it was found
  while (!folders.empty() && !failed) {
    const Folder dir = std::move(folders.back());
    folders.pop_back();
    failed = listFolder(dir.at, [&](const std::string& child, const WIN32_FIND_DATAW& fd) {
      std::string original = dir.original + "\\" + WideToUtf8(fd.cFileName);
      FileInfo info = infoFromFindData(fd);
      if (Error e = checkTreeEntry(child, info, Error())) {
        failedAt = std::move(original);
        return e;
      }
      if (!info.isDir()) return Error();
      if (dir.at != root && !info.hasReparseBit()) {
        std::string up = hoistPrefix + std::to_string(moved.size() + 1);
        if (!fileops::Move(child, up)) {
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
  for (std::size_t i = moved.size(); i-- > 0;) restored &= !fileops::Move(moved[i].to, moved[i].from);
  // Said of the entry where it was found, once it is there again.
  if (restored && !failedAt.empty() && !moved.empty()) {
    if (Error again = checkTreeEntry(failedAt, LinkStatus(failedAt), Error())) return again;
  }
  return failed;
}

std::string randomSuffix() {
  unsigned char bytes[8];
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>((t.QuadPart >> (8 * i)) ^ GetCurrentProcessId());
    }
  }
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
  }
  return s;
}

Error setPermission(HANDLE file, std::string_view path, std::uint32_t permission) {
  if (permission & 0200) return {};  // new files are writable already
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes |= FILE_ATTRIBUTE_READONLY,
       !SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))) {
    return Error::System(GetLastError(), "chmod", path);
  }
  return {};
}

}  // namespace

Error validatePath(std::string_view p) {
  // One pass finds both kinds of bad character; the rule for the first kind wins.
  bool badChar = p.empty() || p.size() > kMaxReleasePathBytes || p[0] == '/';
  bool control = false;
  for (std::size_t i = 0; i < p.size() && !badChar;) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      DecodedRune d = DecodeRune(p, i);
      control |= d.valid && isControl(d.rune);
      i += d.size;
      continue;
    }
    badChar = kBadPathByte[c];
    control |= c < 0x20 || c == 0x7F;
    ++i;
  }
  if (badChar) return Errorf("caminho inválido: %q", p);
  if (control) return Errorf("controle em caminho: %q", p);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = p.find('/', start);
    const std::string_view part =
        p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') {
      return Errorf("componente inválido: %q", part);
    }
    if (IsReservedDeviceName(part, DeviceNames::kDevicesAndConsoleBuffers)) return Errorf("nome reservado: %q", part);
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

Error noLinks(std::string_view path) {
  Result<std::string> abs = AbsolutePath(path);
  if (!abs.ok()) return abs.error();
  // Root first; below a missing level nothing exists, so the walk ends there.
  LinkWalkFault fault = WalkLinks(winpath::Clean(*abs), {Placeholders::kAllowed, WalkOrder::kRootFirst,
                                                         MissingLevel::kEndWalk, FolderLevels::kAncestors});
  switch (fault.kind) {
    case LinkWalkFault::Kind::kNone:
      return {};
    case LinkWalkFault::Kind::kQueryFailed:
      return fault.cause;
    case LinkWalkFault::Kind::kLink: {
      Error cause = checkFileLink(fault.level, fault.info);
      if (!cause) cause = Errorf("atributos mudaram durante a operação: %s; tente novamente", fault.level);
      return Errorf("link/junction não permitido: %w", cause);
    }
    case LinkWalkFault::Kind::kNotFolder:
      return Errorf("ancestral não é pasta: %s", fault.level);
  }
  return {};
}

Error checkFileLink(std::string_view path, const FileInfo& info) {
  if (info.kind == FileKind::kSymlink) return Errorf("link simbólico não permitido: %s", path);
  if (!info.hasAttributeData) return Errorf("não foi possível identificar atributos: %s", path);
  if (!info.hasReparseBit()) return {};
  // A second look: the entry's reparse data as a directory listing reports it now.
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileW(Win32Path(path).c_str(), &fd));
  if (!find) {
    Error cause = Error::System(GetLastError());
    return Errorf("consultar tipo de arquivo especial %s: %w", path, cause);
  }
  if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Errorf("atributos mudaram durante a operação: %s; tente novamente", path);
  }
  return validateStorageTag(path, fd.dwReserved0);
}

Error validateStorageTag(std::string_view path, DWORD tag) {
  if (IsPlaceholderTag(tag)) return {};
  return Errorf(
      "link/junction ou tipo especial não permitido (tag 0x%08X): %s; recuperação preservada",
      tag, path);
}

bool isRegularStorage(std::string_view path, const FileInfo& info) {
  if (info.kind == FileKind::kIrregular && !info.hasReparseBit()) return false;
  switch (info.kind) {
    case FileKind::kDirectory:
    case FileKind::kSymlink:
    case FileKind::kDevice:
    case FileKind::kNamedPipe:
    case FileKind::kSocket:
    case FileKind::kCharDevice:
      return false;
    case FileKind::kRegular:
    case FileKind::kIrregular:
      break;
  }
  return checkFileLink(path, info).ok();
}

Result<std::string> safePath(std::string_view base, std::string_view rel) {
  if (Error e = validatePath(rel)) return e;
  std::string joined = winpath::Join(base, winpath::FromSlash(rel));
  if (Error e = noLinks(joined)) return e;
  return joined;
}

Error makeDir(std::string_view path) {
  if (Error e = noLinks(path)) return e;
  Result<std::string> abs = AbsolutePath(path);
  if (!abs.ok()) return abs.error();
  if (Error e = fileops::CreateFolders(winpath::Clean(*abs))) return e;
  return noLinks(path);
}

Error checkTreeEntry(std::string_view path, const Result<FileInfo>& info, const Error& walkError) {
  if (walkError) return walkError;
  if (!info.ok()) return info.error();
  if (Error e = checkFileLink(path, *info)) return Errorf("link em área de atualização: %w", e);
  return {};
}

Error removeTree(std::string_view path) {
  Result<std::string> abs = AbsolutePath(path);
  if (!abs.ok()) return abs.error();
  const std::string root = winpath::Clean(*abs);
  if (Error e = noLinks(root)) return e;
  Result<FileInfo> rootInfo = LinkStatus(root);
  if (!rootInfo.ok()) {
    if (rootInfo.error().IsNotFound()) return {};
    return rootInfo.error();
  }

  // The whole tree is checked before anything is removed.
  if (Error e = checkTreeEntry(root, rootInfo, Error())) return e;
  if (rootInfo->isDir()) {
    if (Error e = checkFlattening(root)) return e;
  }
  return removeAll(root, rootInfo->attributes);
}

Error atomicWrite(std::string_view path, std::string_view bytes, std::uint32_t permission) {
  Result<std::string> abs = AbsolutePath(path);
  if (!abs.ok()) return abs.error();
  const std::string target = winpath::Clean(*abs);
  if (Error e = noLinks(target)) return e;

  const std::string dir = winpath::Dir(target);
  std::string temp;
  UniqueFile file;
  for (int attempt = 0;; ++attempt) {
    temp = winpath::Join(dir, std::string(kTempPrefix) + randomSuffix());
    Result<UniqueFile> created =
        fileops::Create(temp, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    if (created.ok()) {
      file = std::move(created.value());
      break;
    }
    const bool taken = created.error().IsSystem(ERROR_FILE_EXISTS) ||
                       created.error().IsSystem(ERROR_ALREADY_EXISTS);
    if (!taken || attempt >= 100) return created.error();
  }

  // From here the temporary name is removed on every way out; after a successful rename
  // there is nothing left to remove. Every step goes through the worker's file operations.
  DurableWriteSteps steps;
  steps.write = [](HANDLE f, std::string_view t, std::string_view b) { return fileops::Write(f, t, b); };
  steps.flush = [](HANDLE f, std::string_view t) { return fileops::Flush(f, t); };
  steps.beforeClose = [permission](HANDLE f, std::string_view t) { return setPermission(f, t, permission); };
  steps.beforeReplace = [&target] { return noLinks(target); };
  steps.replace = [](std::string_view from, std::string_view to) { return fileops::Rename(from, to); };
  steps.remove = [](std::string_view t) { (void)fileops::Delete(t); };
  return ReplaceDurably(std::move(file), temp, target, bytes, steps);
}

Result<Lock> acquireLock(std::string_view path) {
  if (Error e = noLinks(path)) return e;
  Result<ExclusiveLock> lock = TakeExclusiveLock(path);
  if (!lock.ok()) return Errorf("outra operação está usando esta instalação: %w", lock.error());
  return std::move(lock.value());
}

}  // namespace lumvik::release
