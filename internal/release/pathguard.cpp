#include "internal/release/pathguard.h"

#include <bcrypt.h>

#include <array>

#include "common/device_names.h"
#include "common/durable_write.h"
#include "common/format.h"
#include "common/link_walk.h"
#include "common/text.h"
#include "common/tree_removal.h"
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

  // The whole tree is checked before anything is removed; every change goes through the
  // worker's file operations, and a failed removal does not stop the others.
  TreeRemovalSteps steps;
  steps.check = [](std::string_view entry, const FileInfo& info) { return checkTreeEntry(entry, info, Error()); };
  steps.move = [](std::string_view from, std::string_view to) { return fileops::Move(from, to); };
  steps.removeFile = [](std::string_view file) {
    Error e = fileops::Delete(file);
    return e.IsNotFound() ? Error() : e;
  };
  steps.removeFolder = [](std::string_view folder) {
    Error e = fileops::RemoveFolder(folder);
    return e.IsNotFound() ? Error() : e;
  };
  return RemoveCheckedTree(root, *rootInfo, RemovalFailures::kGoOn, steps);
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
