/*
 * Turns the --source folder into the sorted list of files to pack, and later reads each file back
 * under fresh checks. ScanSource walks the folder with an explicit stack and refuses links,
 * devices and the target pack or its companion. For each file it computes a checked code-page-936
 * name, a size and a duplicate key, then sorts the list by name. ReadSourceFile reopens one entry,
 * confirms it is still a regular file of the scanned size and fills a reusable ByteBuffer, so the
 * bytes it returns last only until the next read into that buffer.
 */
#include "pcktool/source.h"

#include <windows.h>

#include <algorithm>
#include <unordered_set>

#include "common/handles.h"
#include "pcktool/paths.h"
#include "pcktool/tool_error.h"

namespace lumvik::pcktool {
namespace {

// Reads are issued in pieces of at most 16 MiB, so each length fits the DWORD that ReadFile takes.
constexpr DWORD kReadPiece = 16u << 20;

}  // namespace

std::uint8_t* ByteBuffer::Reserve(std::uint64_t n) {
  // A zero size still allocates one byte, so an empty file gets a non-null pointer.
  if (n == 0) n = 1;
  if (n > capacity_) {
    // The block only grows; the old block is freed before the new one is allocated, so the two
    // never exist at once, and the old contents are not kept.
    data_.reset();
    data_.reset(new std::uint8_t[n]);
    capacity_ = n;
  }
  return data_.get();
}

std::vector<SourceEntry> ScanSource(const ToolOptions& options) {
  const std::wstring folder = CanonicalLocalPath(options.source);
  RejectReparsePoints(folder, true);
  DWORD attributes = 0;
  if (!QueryAttributes(folder, "status", &attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    RaiseToolError("--source is not a directory");
  const std::wstring& pack = options.pack;
  const std::wstring companion = CompanionPath(pack);
  const std::wstring folderSlash = folder + L'\\';
  // The comparison includes the trailing backslash, so a sibling such as "C:\\src2" is not
  // mistaken for lying inside "C:\\src".
  if (pack.size() >= folderSlash.size() &&
      SamePathIgnoringCase(std::wstring_view(pack).substr(0, folderSlash.size()), folderSlash))
    RaiseToolError("The target package cannot be inside --source");

  std::vector<SourceEntry> entries;
  std::unordered_set<std::string> keys;
  // Depth first, with an explicit stack instead of recursion.
  std::vector<std::wstring> pending{folder};
  while (!pending.empty()) {
    std::wstring dir = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileExW(Win32Form(dir + L"\\*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) {
      DWORD code = GetLastError();
      // ERROR_FILE_NOT_FOUND from the first find means nothing matched, so the folder is skipped
      // rather than treated as an error.
      if (code == ERROR_FILE_NOT_FOUND) continue;
      RaiseFileSystemError("recursive_directory_iterator", dir, code);
    }
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = dir + L'\\' + data.cFileName;
      // Checked before the directory test, so a linked folder is refused and never descended into.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        RaiseToolError("Unreadable path or reparse point in source: " + ToUtf8(full));
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        pending.push_back(std::move(full));
        continue;
      }
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        RaiseToolError("Source contains a non-regular file");
      if (SamePathIgnoringCase(full, pack) || SamePathIgnoringCase(full, companion))
        RaiseToolError("The target PCK/PKX cannot be inside --source");
      SourceEntry e;
      // The relative name is the full path minus the folder and its separator, checked like any
      // entry path.
      e.relativeName = SafeRelativePath(std::wstring_view(full).substr(folderSlash.size()));
      e.pckName = MakePckEntryName(options.prefix, e.relativeName);
      e.fileSize = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
      if (e.fileSize > kMaxEntryBytes)
        RaiseToolError("Entry exceeds the 512 MiB safety limit: " + ToUtf8(e.relativeName));
      // Names the library's entry tree cannot tell apart (letter case, or a double-byte
      // character whose second byte is a backslash) are one entry.
      if (!keys.insert(MakeEntryKey(e.pckName)).second)
        RaiseToolError("Duplicate case-insensitive PCK entry: " + ToUtf8(e.relativeName));
      // Counted before the push, so exactly kMaxSourceEntries entries are accepted and one more is
      // refused.
      if (entries.size() == kMaxSourceEntries) RaiseToolError("Source exceeds 200000 entries");
      e.absolutePath = std::move(full);
      entries.push_back(std::move(e));
    } while (FindNextFileW(find.get(), &data));
    // The loop ends normally only with ERROR_NO_MORE_FILES; any other code means the listing broke
    // off.
    if (DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES)
      RaiseFileSystemError("recursive_directory_iterator::increment", dir, code);
  }
  if (entries.empty()) RaiseToolError("--source contains no files");
  // Sorting by the code-page name bytes gives the same order whatever order the directory listing
  // returned.
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.pckName < b.pckName; });
  return entries;
}

std::uint8_t* ReadSourceFile(const SourceEntry& entry, ByteBuffer& buffer) {
  // The path's prefixes are checked again at read time, because the tree may have changed since
  // the scan.
  RejectReparsePoints(entry.absolutePath, true);
  auto changed = [&] {
    RaiseToolError("Source changed during operation: " + ToUtf8(entry.relativeName));
  };
  const std::wstring path = Win32Form(entry.absolutePath);
  auto regularOfSize = [&](DWORD attributes, DWORD high, DWORD low) {
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                           FILE_ATTRIBUTE_REPARSE_POINT)) &&
           ((std::uint64_t{high} << 32) | low) == entry.fileSize;
  };
  auto cannotRead = [&] { RaiseToolError("Cannot read source: " + ToUtf8(entry.relativeName)); };
  // Opened as itself (a link swapped in is seen, not followed) and checked again on the handle.
  // The handle queries are the by-type ones: the all-in-one query costs a millisecond under Wine.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
  if (!file) {
    // A folder or a missing file now stands there: the source changed; otherwise it is unreadable.
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A path query separates a changed tree (gone, a folder, or another size) from a file that is
    // unchanged but cannot be opened.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        !regularOfSize(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow))
      changed();
    cannotRead();
  }
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard))
    cannotRead();
  const auto size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  // The directory flag, the attribute bits and the EndOfFile size on the open handle must all
  // still match the scan.
  if (standard.Directory || !regularOfSize(basic.FileAttributes, static_cast<DWORD>(size >> 32),
                                           static_cast<DWORD>(size)))
    changed();
  // The buffer is sized from the scanned size, which the check above has just confirmed on the
  // handle.
  std::uint8_t* bytes = buffer.Reserve(entry.fileSize);
  std::uint64_t done = 0;
  while (done < entry.fileSize) {
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(entry.fileSize - done, kReadPiece));
    DWORD got = 0;
    // Zero bytes read before the expected end raise the same message as a failed read.
    if (!::ReadFile(file.get(), bytes + done, want, &got, nullptr) || got == 0) cannotRead();
    done += got;
  }
  return bytes;
}

}  // namespace lumvik::pcktool
