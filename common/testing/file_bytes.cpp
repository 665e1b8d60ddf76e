/*
 * Reads and writes whole files for tests, with each public function taking either a UTF-8 or a
 * wide path. Both forms lead to the same helper, which opens by the wide path but names the path
 * as given in any error text. A separate helper moves a file's last-write time an hour back.
 */
#include "common/testing/file_bytes.h"

#include <windows.h>

#include "common/fileinfo.h"
#include "common/handles.h"
#include "common/text.h"

namespace lumvik::testing {
namespace {

// shown: the path as the caller gave it, for the error text.
Error WriteTo(const std::wstring& path, const std::string& shown, std::string_view bytes) {
  // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others out while it is
  // written.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error::System(GetLastError(), "CreateFile", shown);
  while (!bytes.empty()) {
    // Writes at most 1 GiB per call so the count fits a DWORD.
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &wrote, nullptr)) {
      return Error::System(GetLastError(), "WriteFile", shown);
    }
    // Stops a write that makes no progress instead of looping forever.
    if (wrote == 0) return Error::New("WriteFile " + shown + ": nothing written");
    bytes.remove_prefix(wrote);
  }
  return Error();
}

Result<std::string> ReadFrom(const std::wstring& path, const std::string& shown) {
  // Shares read, write and delete, so a file another process holds open can still be read.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return Error::System(GetLastError(), "CreateFile", shown);
  std::string out;
  LARGE_INTEGER size{};
  // The size only reserves room; if it cannot be read, the loop still reads to the end.
  if (GetFileSizeEx(file.get(), &size)) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return Error::System(GetLastError(), "ReadFile", shown);
    }
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

}  // namespace

Error WriteWholeFile(std::string_view path, std::string_view bytes) {
  return WriteTo(Win32Path(path), std::string(path), bytes);
}
Error WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  return WriteTo(path, WideToUtf8(path), bytes);
}

Result<std::string> ReadWholeFile(std::string_view path) { return ReadFrom(Win32Path(path), std::string(path)); }
Result<std::string> ReadWholeFile(const std::wstring& path) { return ReadFrom(path, WideToUtf8(path)); }

}  // namespace lumvik::testing

namespace lumvik::testing {

Error SetWriteTimeAnHourBack(std::string_view path) {
  UniqueFile file(CreateFileW(Win32Path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return Error::System(GetLastError(), "CreateFile", path);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  // FILETIME counts 100-nanosecond units, so 3600 × 10,000,000 is one hour.
  t.QuadPart -= 3600ull * 10'000'000ull;
  const FILETIME past{t.LowPart, t.HighPart};
  // Only the last-write time is set; the null pointers leave creation and access times as they
  // are.
  if (!SetFileTime(file.get(), nullptr, nullptr, &past)) return Error::System(GetLastError(), "SetFileTime", path);
  return Error();
}

}  // namespace lumvik::testing
