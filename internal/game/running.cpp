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

// 32,768 UTF-16 units, room for the longest extended-length path; a new buffer is made on each
// call.
constexpr DWORD kImagePathUnits = 32768;

// The image path of a running process; the failed step and its code otherwise.
bool processImage(unsigned long processId, std::string& image, ClientScan& scan) {
  // Without the function, every matching process fails with ERROR_PROC_NOT_FOUND, reported as an
  // image-name failure.
  if (!kQueryImageName) {
    scan.failure = ClientScan::Failure::kImageName;
    scan.code = ERROR_PROC_NOT_FOUND;
    return false;
  }
  // Limited query access is enough for reading the image name.
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) {
    scan.failure = ClientScan::Failure::kOpenProcess;
    scan.code = GetLastError();
    return false;
  }
  std::vector<wchar_t> buffer(kImagePathUnits);
  DWORD size = kImagePathUnits;
  // size goes in as the buffer length and comes back as the number of characters written, without
  // the terminating zero, which the conversion below relies on.
  if (!kQueryImageName(process.get(), 0, buffer.data(), &size)) {
    scan.failure = ClientScan::Failure::kImageName;
    scan.code = GetLastError();
    return false;
  }
  image = WideToUtf8(std::wstring_view(buffer.data(), size));
  return true;
}

}  // namespace

// Stops at the first matching process whose image lies under canonicalRoot, or at the first
// failure that cannot be skipped; otherwise it walks the whole snapshot. The returned scan carries
// the outcome, the failed step and its error code.
ClientScan ScanForClients(std::string_view canonicalRoot, std::string_view executable) {
  ClientScan scan;
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    scan.failure = ClientScan::Failure::kSnapshot;
    scan.code = GetLastError();
    return scan;
  }
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const std::string name = WideToUtf8(entry.szExeFile);
    const DWORD pid = entry.th32ProcessID;
    // Process id 0 and this process itself are never checked.
    if (!clientName(name, executable) || pid == 0 || pid == self) continue;
    std::string image;
    if (!processImage(pid, image, scan)) {
      if (scan.code == ERROR_INVALID_PARAMETER) {  // it has ended meanwhile
        // Clears the failure processImage recorded, so it cannot show up as the scan's result
        // later.
        scan.failure = ClientScan::Failure::kNone;
        scan.code = 0;
        continue;
      }
      scan.processName = name;
      scan.processId = pid;
      return scan;
    }
    // Compared by final path when it resolves, else by the path as reported.
    Result<std::string> resolved = FinalPath(image);
    if (imageBelowRoot(canonicalRoot, resolved.ok() ? *resolved : image)) {
      scan.running = true;
      return scan;
    }
  }
  // A false return with ERROR_NO_MORE_FILES is the normal end of the walk; any other code marks
  // the enumeration as failed.
  if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) {
    scan.failure = ClientScan::Failure::kEnumeration;
    scan.code = code;
  }
  return scan;
}

Result<bool> Running(const ClientLayout& layout) {
  Result<std::string> root = canonicalRoot(layout.Root);
  if (!root.ok()) return root.error();
  const ClientScan scan = ScanForClients(*root, layout.Executable);
  // Built for every case; with kNone its code is 0 and it goes unused.
  const Error cause = Error::System(scan.code);
  switch (scan.failure) {
    case ClientScan::Failure::kNone:
      return scan.running;
    case ClientScan::Failure::kOpenProcess:
      return Errorf("não foi possível verificar o cliente %s (PID %d): %w", scan.processName, scan.processId,
                    Errorf("OpenProcess: %w", cause));
    case ClientScan::Failure::kImageName:
      return Errorf("não foi possível verificar o cliente %s (PID %d): %w", scan.processName, scan.processId,
                    Errorf("QueryFullProcessImageNameW: %w", cause));
    case ClientScan::Failure::kSnapshot:
    // Snapshot and enumeration failures share the generic message below.
    case ClientScan::Failure::kEnumeration:
      break;
  }
  return Errorf("enumerar processos: %w", cause);
}

}  // namespace lumvik::game
