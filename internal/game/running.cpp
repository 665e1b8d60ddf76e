// Running-client detection over a Toolhelp process snapshot.
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/text.h"
#include "internal/game/inspect.h"
#include "internal/game/names.h"

namespace lumvik::game {

namespace {

using QueryImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Bound once, when the program starts.
const QueryImageNameFn kQueryImageName = reinterpret_cast<QueryImageNameFn>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));

constexpr DWORD kImagePathUnits = 32768;

}  // namespace

Result<std::string> processImage(unsigned long processId) {
  if (!kQueryImageName) return Errorf("QueryFullProcessImageNameW: %w", Error::System(ERROR_PROC_NOT_FOUND));
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return Errorf("OpenProcess: %w", Error::System(GetLastError()));
  std::vector<wchar_t> buffer(kImagePathUnits);
  DWORD size = kImagePathUnits;
  if (!kQueryImageName(process.get(), 0, buffer.data(), &size)) {
    return Errorf("QueryFullProcessImageNameW: %w", Error::System(GetLastError()));
  }
  return WideToUtf8(std::wstring_view(buffer.data(), size));
}

Result<bool> Running(const ClientLayout& layout) {
  Result<std::string> root = canonicalRoot(layout.Root);
  if (!root.ok()) return root.error();
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return Errorf("enumerar processos: %w", Error::System(GetLastError()));

  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const std::string name = WideToUtf8(entry.szExeFile);
    const DWORD pid = entry.th32ProcessID;
    if (!clientName(name, layout.Executable) || pid == 0 || pid == self) continue;
    Result<std::string> image = processImage(pid);
    if (!image.ok()) {
      if (image.error().IsSystem(ERROR_INVALID_PARAMETER)) continue;  // it has ended meanwhile
      return Errorf("não foi possível verificar o cliente %s (PID %d): %w", name, pid, image.error());
    }
    Result<std::string> resolved = FinalPath(*image);
    if (inside(*root, resolved.ok() ? *resolved : *image)) return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_NO_MORE_FILES) return false;
  return Errorf("enumerar processos: %w", Error::System(code));
}

}  // namespace lumvik::game
