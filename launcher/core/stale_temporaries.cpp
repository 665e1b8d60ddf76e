/*
 * Finds temporaries named after the target plus marker, reads the owning pid from each name, and
 * deletes those whose process has ended.
 */
#include "launcher/core/stale_temporaries.h"

#include <windows.h>

#include "common/handles.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/path_helpers.h"

namespace lumvik::launcher {
namespace {

// The pid at the start of rest, ended by pidEnd, in a name ending ".tmp"; 0 otherwise.
DWORD TemporaryOwner(std::wstring_view rest, wchar_t pidEnd) {
  std::uint64_t pid = 0;
  std::size_t i = 0;
  // At most 10 digits are read, enough for any 32-bit pid (4294967295 has 10). Larger values are
  // rejected next.
  while (i < rest.size() && i < 10 && rest[i] >= L'0' && rest[i] <= L'9') {
    pid = pid * 10 + static_cast<std::uint64_t>(rest[i] - L'0');
    ++i;
  }
  // There must be at least one digit, followed directly by pidEnd. A pid of 0 also returns 0,
  // which the caller skips.
  if (i == 0 || i >= rest.size() || rest[i] != pidEnd || pid > 0xFFFFFFFFu) return 0;
  if (rest.size() < 4 || rest.substr(rest.size() - 4) != L".tmp") return 0;
  return static_cast<DWORD>(pid);
}

// Only a pid the system no longer knows counts as ended.
bool MayBeRunning(DWORD pid) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  // ERROR_INVALID_PARAMETER means no such pid. Any other failure, such as access denied, counts as
  // possibly running.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  // An exited process whose handle is still held signals at once, so only WAIT_TIMEOUT counts as
  // running.
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace

void RemoveStaleTemporaries(const std::wstring& target, std::wstring_view marker, wchar_t pidEnd) {
  const std::wstring prefix = FileNamePart(target) + std::wstring(marker);
  WIN32_FIND_DATAW found{};
  UniqueFind search(FindFirstFileW((target + std::wstring(marker) + L"*.tmp").c_str(), &found));
  if (!search) return;
  const std::wstring folder = ParentFolder(target);
  const DWORD self = GetCurrentProcessId();
  do {
    const std::wstring_view name = found.cFileName;
    // The wildcard search compares names without regard to case, so the prefix is checked again
    // here, exactly.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.substr(0, prefix.size()) != prefix) continue;
    const DWORD owner = TemporaryOwner(name.substr(prefix.size()), pidEnd);
    if (owner == 0 || owner == self || MayBeRunning(owner)) continue;
    // cFileName holds no folder. It is joined with the target's folder, or used alone when target
    // names none.
    file_ops::Delete(folder.empty() ? std::wstring(name) : JoinPath(folder, name));
  } while (FindNextFileW(search.get(), &found));
}

}  // namespace lumvik::launcher
