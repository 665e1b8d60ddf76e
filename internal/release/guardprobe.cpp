// Test helper for the end-to-end guard tests (tests/guards): runs one path guard on a tree that
// the test prepared from the Linux side (where Unix symlinks can be made), or holds the engine
// lock for a second process to run into. Prints "ok" or "error: <text>" and exits 0 or 1.
//
//   guardprobe status <path>          the raw attributes and reparse tag Wine reports
//   guardprobe nolinks <path>
//   guardprobe makedir <path>
//   guardprobe removetree <path>
//   guardprobe safepath <base> <rel>
//   guardprobe atomicwrite <path> <text>
//   guardprobe lock <path>            holds the lock until standard input ends
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/fileinfo.h"
#include "common/handles.h"
#include "common/text.h"
#include "internal/release/pathguard.h"

namespace {

using namespace lumvik;
using namespace lumvik::release;

void print(const std::string& line) {
  std::string out = line + "\n";
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &wrote,
            nullptr);
}

int report(const Error& e) {
  print(e ? "error: " + e.Text() : "ok");
  return e ? 1 : 0;
}

std::string kindName(FileKind k) {
  switch (k) {
    case FileKind::kRegular: return "regular";
    case FileKind::kDirectory: return "directory";
    case FileKind::kSymlink: return "symlink";
    case FileKind::kDevice: return "device";
    case FileKind::kNamedPipe: return "pipe";
    case FileKind::kSocket: return "socket";
    case FileKind::kCharDevice: return "chardevice";
    case FileKind::kIrregular: return "irregular";
  }
  return "?";
}

int status(const std::string& path) {
  std::wstring w = Win32Path(path);
  DWORD attributes = GetFileAttributesW(w.c_str());
  WIN32_FIND_DATAW fd{};
  UniqueFind find(FindFirstFileW(w.c_str(), &fd));
  Result<FileInfo> info = LinkStatus(path);
  char line[256];
  std::snprintf(line, sizeof line, "attributes=0x%lX find-attributes=0x%lX tag=0x%lX kind=%s",
                attributes, find ? fd.dwFileAttributes : 0ul, find ? fd.dwReserved0 : 0ul,
                info.ok() ? kindName(info->kind).c_str() : "error");
  print(line);
  return 0;
}

int holdLock(const std::string& path) {
  Result<Lock> lock = acquireLock(path);
  if (!lock.ok()) return report(lock.error());
  print("locked");
  char buf[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  lock->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  if (args.size() < 2) {
    print("error: usage: guardprobe <command> <path> [argument]");
    return 2;
  }
  const std::string& command = args[0];
  const std::string& path = args[1];
  if (command == "status") return status(path);
  if (command == "nolinks") return report(noLinks(path));
  if (command == "makedir") return report(makeDir(path));
  if (command == "removetree") return report(removeTree(path));
  if (command == "lock") return holdLock(path);
  if (args.size() >= 3 && command == "safepath") {
    Result<std::string> joined = safePath(path, args[2]);
    if (joined.ok()) print("path: " + *joined);
    return report(joined.error());
  }
  if (args.size() >= 3 && command == "atomicwrite") return report(atomicWrite(path, args[2], 0600));
  print("error: unknown command " + command);
  return 2;
}
