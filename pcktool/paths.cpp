/*
 * Holds the path rules that every tool operation shares. CanonicalLocalPath canonicalises absolute
 * paths without touching the disk, and RejectReparsePoints then inspects them on disk. Relative
 * entry paths go through SafeRelativePath; MakePckEntryName joins them to the prefix and converts
 * them exactly to code page 936, and MakeEntryKey folds the results into the identity used for
 * duplicate checks. ToCodePage is the one conversion routine: it yields exact bytes or an empty
 * string, and its callers treat empty as failure. The remaining helpers wrap Win32 attribute, size
 * and handle calls on the Win32Form of a path.
 */
#include "pcktool/paths.h"

#include <vector>

#include "common/device_names.h"
#include "common/fileinfo.h"
#include "common/link_walk.h"
#include "common/text.h"
#include "pcktool/tool_error.h"

namespace lumvik::pcktool {
namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsUnsafeCharacter(wchar_t c) {
  return c < 0x20 || c == L'"' || c == L'*' || c == L':' || c == L'<' || c == L'>' || c == L'?' ||
         c == L'|';
}

// Empty parts are kept: "a\\\\b" gives "a", "", "b", and a trailing backslash gives a final empty
// part, so SafeRelativePath can refuse doubled separators.
std::vector<std::wstring_view> SplitAtBackslash(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A missing file and a missing parent folder both count as absence, not as a failure.
bool NotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::wstring CanonicalLocalPath(std::wstring_view path) {
  // Every refusal quotes the caller's original text, not a partly normalised one.
  auto refuse = [&] {
    RaiseToolError("Expected an absolute local Windows path: " + ToUtf8(path));
  };
  // Only a letter, a colon and a slash are accepted as the start, so "C:gfx.pck",
  // "\\\\server\\share" and "gfx.pck" are all refused here.
  if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != L':' || !IsSlash(path[2])) refuse();
  std::vector<std::wstring_view> parts;
  std::size_t start = 3;
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i < path.size() && !IsSlash(path[i])) continue;
    std::wstring_view part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == L".") continue;
    // ".." drops the last kept part; at the root it is simply ignored, so "C:\\..\\a" becomes
    // "C:\\a".
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Win32 would drop a trailing dot or blank and open a device for a device name, so such a
    // path would not name what the comparisons below see; a colon would name a data stream.
    if (part.back() == L'.' || part.back() == L' ' || part.find(L':') != part.npos ||
        IsReservedDeviceName(part))
      refuse();
    parts.push_back(part);
  }
  // For example, "C:\\x\\.." keeps no parts once "x" is popped, so it ends here.
  if (parts.empty()) RaiseToolError("A drive root is not an operation target");
  // The drive letter keeps its given case: "c:/lumvik/./sub/../gfx.pck" becomes
  // "c:\\lumvik\\gfx.pck".
  std::wstring out(path.substr(0, 2));
  for (std::wstring_view part : parts) {
    out += L'\\';
    out += part;
  }
  return out;
}

std::wstring SafeRelativePath(std::wstring_view path) {
  // Forward slashes become backslashes first, so every later check and the returned value see only
  // backslashes.
  std::wstring p(path);
  for (wchar_t& c : p)
    if (c == L'/') c = L'\\';
  if (p.empty() || p.front() == L'\\' || p.back() == L'\\')
    RaiseToolError("Empty or absolute entry/prefix path");
  // Characters are checked over the whole path before segments, so "g:fx" gets the path message
  // rather than a segment message.
  for (wchar_t c : p)
    if (IsUnsafeCharacter(c)) RaiseToolError("Unsafe entry/prefix path: " + ToUtf8(path));
  for (std::wstring_view segment : SplitAtBackslash(p)) {
    if (segment.empty() || segment == L"." || segment == L".." || segment.back() == L' ' ||
        segment.back() == L'.' || IsReservedDeviceName(segment))
      RaiseToolError("Unsafe entry/prefix segment: " + ToUtf8(path));
  }
  return p;
}

bool IsReservedDeviceName(std::wstring_view segment) {
  return lumvik::IsReservedDeviceName(segment, DeviceNames::kDevices);
}

void RejectReparsePoints(std::wstring_view path, bool mustExist) {
  // Below the drive root, shortest prefix first; every reparse point is refused.
  LinkWalk rules{Placeholders::kRefused, WalkOrder::kRootFirst,
                 mustExist ? MissingLevel::kFault : MissingLevel::kEndWalk, FolderLevels::kNone, 1};
  // The walk queries UTF-8 paths; a name that does not survive the round trip (an unpaired
  // surrogate) cannot be inspected.
  const std::string utf8 = WideToUtf8(path);
  if (Utf8ToWide(utf8) != path) RaiseToolError("Cannot inspect path: " + ToUtf8(path));
  LinkWalkFault fault = WalkLinks(utf8, rules);
  // A failed query is reported apart from a link that was found; both messages name the prefix
  // where the walk stopped.
  if (fault.kind == LinkWalkFault::Kind::kQueryFailed)
    RaiseToolError("Cannot inspect path: " + ToUtf8(Utf8ToWide(fault.level)));
  if (fault) RaiseToolError("Reparse points and symlinks are not allowed: " + ToUtf8(Utf8ToWide(fault.level)));
}

std::string ToCodePage(std::wstring_view text, UINT codePage) {
  // Empty input gives empty output, which a caller cannot tell apart from failure; ToUtf8 and
  // MakePckEntryName rule out empty input before relying on that.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // For UTF-8, WC_ERR_INVALID_CHARS makes a lone surrogate fail instead of turning into a
  // replacement character.
  if (codePage == CP_UTF8) {
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0,
                                nullptr, nullptr);
    // The sizing call and the writing call must agree on the byte count, or the result is treated
    // as failure.
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), n,
                            nullptr, nullptr) != n)
      return {};
    return out;
  }
  // Other code pages use WC_NO_BEST_FIT_CHARS together with the usedDefault flag, so a character
  // without an exact mapping fails instead of becoming a look-alike. usedDefault is passed only
  // here because CP_UTF8 requires it to be null.
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0,
                              nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  usedDefault = FALSE;
  if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, out.data(), n,
                          nullptr, &usedDefault) != n ||
      usedDefault)
    return {};
  return out;
}

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  std::string out = ToCodePage(text, CP_UTF8);
  // Message text only: a path that fails conversion becomes a fixed marker instead of vanishing
  // from the message.
  return out.empty() ? "[unrepresentable path]" : out;
}

std::string MakePckEntryName(std::wstring_view prefix, std::wstring_view relative) {
  // The relative part is checked on its own, so its refusal quotes only that part. The joined path
  // is then checked again, which also covers the prefix.
  std::wstring joined = std::wstring(prefix) + L'\\' + SafeRelativePath(relative);
  joined = SafeRelativePath(joined);
  std::string name = ToCodePage(joined, kEntryCodePage);
  // The relative part is non-empty, so an empty result can only mean that the name has no exact
  // CP936 form.
  if (name.empty()) RaiseToolError("Entry name cannot be represented in CP936: " + ToUtf8(joined));
  if (name.size() > kMaxEntryNameBytes)
    RaiseToolError("Entry name exceeds Morvessa MAX_PATH: " + ToUtf8(joined));
  return name;
}

std::string MakeEntryKey(std::string_view entryName) {
  std::string key;
  key.reserve(entryName.size());
  // A separator is added only when the key is non-empty and does not already end in one, so runs
  // collapse and leading separators vanish: "GFX/Textures\\\\Stone.DDS" becomes
  // "gfx\\textures\\stone.dds".
  for (char c : entryName) {
    if (c == '/' || c == '\\') {
      if (!key.empty() && key.back() != '\\') key += '\\';
      continue;
    }
    // Bytes are handled with no knowledge of lead bytes, so a trail byte equal to a backslash
    // splits the name, and a trail byte in A-Z is lowered.
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  // At most one separator can trail, because the loop never adds two in a row.
  if (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::string AnsiPackPath(const std::wstring& pack) {
  const UINT acp = GetACP();
  std::string narrow = ToCodePage(pack, acp);
  // The full path is used when it converts exactly and fits in 258 bytes.
  if (!narrow.empty() && narrow.size() <= kMaxEntryNameBytes) return narrow;
  // Only the folder is shortened: the library finds the companion by swapping the extension of
  // the name it is given, which must therefore be the pack's own long name.
  std::wstring folder = Win32Form(ParentFolder(pack));
  // The first call returns the size needed including the terminator; the second returns the length
  // without it, so success means 0 < got < n.
  DWORD n = GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (n > 0) {
    std::wstring shortFolder(n, L'\0');
    DWORD got = GetShortPathNameW(folder.c_str(), shortFolder.data(), n);
    if (got > 0 && got < n) {
      shortFolder.resize(got);
      // The "\\\\?\\" prefix that Win32Form may add is removed, so the narrow name stays an
      // ordinary drive path.
      if (shortFolder.starts_with(L"\\\\?\\")) shortFolder.erase(0, 4);
      if (!shortFolder.ends_with(L'\\')) shortFolder += L'\\';
      narrow = ToCodePage(shortFolder + FileName(pack), acp);
      if (!narrow.empty() && narrow.size() <= kMaxEntryNameBytes) return narrow;
    }
  }
  // Reached when the short folder cannot be obtained, or when the shortened path still fails to
  // convert or to fit.
  RaiseToolError(
      "Morvessa cannot represent the pack path; use a shorter staging path supported by the "
      "Windows ANSI code page");
}

std::wstring CompanionPath(const std::wstring& pack) {
  std::size_t slash = pack.find_last_of(L"\\/");
  std::size_t dot = pack.rfind(L'.');
  // A dot that appears only in a folder name does not count: "C:\\a.b\\gfx" gives
  // "C:\\a.b\\gfx.pkx".
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
    return pack + L".pkx";
  return pack.substr(0, dot) + L".pkx";
}

std::wstring ParentFolder(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {};
  // A last backslash at index 2 or before belongs to the drive, so the parent of "C:\\gfx.pck" is
  // "C:\\" with its separator kept.
  if (slash <= 2) return path.substr(0, 3);  // "X:\"
  return path.substr(0, slash);
}

std::wstring FileName(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Win32Form(const std::wstring& path) { return lumvik::Win32Path(std::wstring_view(path)); }

// The lengths must match first; the comparison is ordinal and ignores case through the system's
// upper-case table, not through locale rules.
bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Not found returns false without raising; any other failure raises with the given operation name,
// such as "exists" from PathExists. attributes may be null.
bool QueryAttributes(const std::wstring& path, const char* operation, DWORD* attributes) {
  DWORD a = GetFileAttributesW(Win32Form(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (NotFound(code)) return false;
    RaiseFileSystemError(operation, path, code);
  }
  if (attributes) *attributes = a;
  return true;
}

bool PathExists(const std::wstring& path) { return QueryAttributes(path, "exists", nullptr); }

std::uint64_t QueryFileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Win32Form(path).c_str(), GetFileExInfoStandard, &data))
    RaiseFileSystemError("file_size", path, GetLastError());
  // The two 32-bit halves combine into the full 64-bit size.
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

UniqueFile OpenReadHandle(const std::wstring& path) {
  // With FILE_SHARE_READ alone, the open fails if someone already holds write access, and it keeps
  // writers out while the handle lives.
  UniqueFile h(CreateFileW(Win32Form(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) RaiseToolError("Cannot acquire read-only package access: " + ToUtf8(path));
  return h;
}

}  // namespace lumvik::pcktool
