/*
 * Answers file-system queries about the entry itself and builds the UTF-16 path Win32 calls take.
 * LinkStatus reads attributes through TakeAttributeData, fetches the reparse tag with
 * FindFirstFileW only when the reparse bit is set, and lets ClassifyEntry decide the kind.
 * FileInfoFromFindData shares those steps, so a listing entry classifies as a lookup would.
 * Win32Path prefixes long absolute paths through LongForm.
 */
#include "common/fileinfo.h"

#include <vector>

#include "common/device_names.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {

namespace {

// Strips "\\?\" and "\\?\UNC\" from a final path.
std::string PlainFinalPath(std::wstring_view p) {
  // For example, "\\?\UNC\srv\share" becomes "\\srv\share", restoring the UNC double backslash.
  if (p.substr(0, 8) == L"\\\\?\\UNC\\") return "\\\\" + WideToUtf8(p.substr(8));
  if (p.substr(0, 4) == L"\\\\?\\") return WideToUtf8(p.substr(4));
  return WideToUtf8(p);
}

// The prefixed form of a long absolute path: path is its UTF-8 text, wide the same in UTF-16
// (exact: converted without loss).
std::wstring LongForm(std::string_view path, std::wstring wide, bool exact) {
  // Paths under 248 UTF-16 units, and relative ones, go unchanged.
  if (wide.size() < 248 || !winpath::IsAbs(path)) return wide;
  // Already prefixed "\\?\" or device "\\.\" paths are kept as they are.
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  // "\\?\" paths take no "." or "/"; a name with an unpaired surrogate has no UTF-8 text to
  // clean by, and goes as it is.
  std::wstring clean = exact ? Utf8ToWide(winpath::Clean(path)) : std::move(wide);
  // For example, "\\srv\share\x" becomes "\\?\UNC\srv\share\x".
  if (clean.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + clean.substr(2);
  return L"\\\\?\\" + clean;
}

}  // namespace

FileKind ClassifyEntry(DWORD attributes, DWORD reparseTag) {
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A tag with bit 29 set, such as 0xA000000C, is a link whatever the directory bit is; tag 0
    // counts as a link only on a directory.
    if ((reparseTag & kNameSurrogateBit) != 0 || (dir && reparseTag == 0)) return FileKind::kSymlink;
    return FileKind::kIrregular;  // a placeholder (cloud, WOF) or another foreign reparse point
  }
  if (dir) return FileKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::kDevice;
  return FileKind::kRegular;
}

namespace {

// The fields an attribute query and a directory listing both give.
template <class Data>
void TakeAttributeData(FileInfo& info, const Data& data) {
  info.hasAttributeData = true;
  info.attributes = data.dwFileAttributes;
  // The two 32-bit halves combine, so high 1 and low 2 give 4294967298.
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.creationTime = data.ftCreationTime;
  info.lastAccessTime = data.ftLastAccessTime;
  info.lastWriteTime = data.ftLastWriteTime;
}

}  // namespace

FileInfo FileInfoFromFindData(const WIN32_FIND_DATAW& fd) {
  FileInfo info;
  TakeAttributeData(info, fd);
  // dwReserved0 holds the tag only when the reparse bit is set; otherwise the tag stays 0.
  if (info.hasReparseBit()) info.reparseTag = fd.dwReserved0;
  info.kind = ClassifyEntry(info.attributes, info.reparseTag);
  return info;
}

std::wstring Win32Path(std::string_view path) { return LongForm(path, Utf8ToWide(path), true); }

std::wstring Win32Path(std::wstring_view path) {
  // Short paths skip the UTF-8 round trip, as LongForm would return them unchanged anyway.
  if (path.size() < 248) return std::wstring(path);
  const std::string utf8 = WideToUtf8(path);
  // The round trip matches only for text without unpaired surrogates; otherwise LongForm skips
  // cleaning, and any "/" or "." stays in the prefixed path.
  return LongForm(utf8, std::wstring(path), Utf8ToWide(utf8) == path);
}

Result<FileInfo> LinkStatus(std::string_view path) {
  std::string p(path);
  // An empty path gives path-not-found, so IsNotFound holds for it as for any missing entry.
  if (p.empty()) return Error::System(ERROR_PATH_NOT_FOUND, "GetFileAttributesEx", p);
  FileInfo info;
  std::wstring w = Win32Path(p);
  // Named-pipe paths get kNamedPipe without any system call, and hasAttributeData stays false.
  if (p.rfind("\\\\.\\pipe\\", 0) == 0) {
    info.kind = FileKind::kNamedPipe;
    return info;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = GetLastError();
    // Reserved device base names (see DeviceNames) have no attributes to read; their failure is
    // replaced by kCharDevice.
    if (IsReservedDeviceName(winpath::Base(p), DeviceNames::kDevicesAndConsoleBuffers)) {
      info.kind = FileKind::kCharDevice;
      return info;
    }
    return Error::System(code, "GetFileAttributesEx", p);
  }
  TakeAttributeData(info, data);
  if (info.hasReparseBit()) {
    WIN32_FIND_DATAW fd;
    // If the listing fails the tag stays 0, so a reparse directory reads as kSymlink and a reparse
    // file as kIrregular.
    UniqueFind find(FindFirstFileW(w.c_str(), &fd));
    if (find) info.reparseTag = fd.dwReserved0;
  }
  info.kind = ClassifyEntry(info.attributes, info.reparseTag);
  return info;
}

Result<std::string> AbsolutePath(std::string_view path) {
  std::wstring w = Utf8ToWide(path);
  // The sizing call counts the terminating zero; the second call returns the length without it,
  // hence the resize.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return Error::System(GetLastError(), "GetFullPathName", path);
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  if (n == 0) return Error::System(GetLastError(), "GetFullPathName", path);
  out.resize(n);
  return WideToUtf8(out);
}

Result<std::string> FinalPath(std::string_view path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets folders open too; without FILE_FLAG_OPEN_REPARSE_POINT the
  // open follows links, so the final path is the target's.
  UniqueFile h(CreateFileW(Win32Path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return Error::System(GetLastError(), "open", path);
  std::vector<wchar_t> buf(1024);
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return Error::System(GetLastError(), "GetFinalPathNameByHandle", path);
    // A result below the buffer size is the written length; otherwise it is the size needed,
    // terminator included, and the loop retries with that size.
    if (n < buf.size()) return PlainFinalPath(std::wstring_view(buf.data(), n));
    buf.resize(n + 1);
  }
}

}  // namespace lumvik
