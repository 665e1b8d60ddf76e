// The idle benchmark's probe: finds the launcher's main window, reads the CPU time (kernel + user)
// and private bytes of its process, waits the given seconds, reads them again, closes the window
// and waits for the process to end. Prints "IDLE", the wall-clock, CPU-time microseconds and the
// private bytes at the start and at the end, TAB-separated.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>

namespace {

struct Sample {
  ULONGLONG wallMicros = 0;
  ULONGLONG cpuMicros = 0;
  SIZE_T privateBytes = 0;
};

ULONGLONG Micros(const FILETIME& t) {
  return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10;
}

bool Take(HANDLE process, Sample& sample) {
  FILETIME now, created, exited, kernel, user;
  GetSystemTimePreciseAsFileTime(&now);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user) ||
      !GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
    return false;
  }
  sample = {Micros(now), Micros(kernel) + Micros(user), memory.PrivateUsage};
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: idle_probe <seconds>\n");
    return 2;
  }
  const DWORD seconds = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  HWND window = FindWindowW(L"LumvikGRNativeWindow", nullptr);
  DWORD id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &id);
  HANDLE process = id != 0 ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, id)
                           : nullptr;
  if (process == nullptr) {
    std::fprintf(stderr, "idle_probe: no launcher window\n");
    return 1;
  }
  Sample start, end;
  bool ok = Take(process, start);
  Sleep(seconds * 1000);
  ok = ok && Take(process, end);
  PostMessageW(window, WM_CLOSE, 0, 0);
  bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
  CloseHandle(process);
  if (!ok) {
    std::fprintf(stderr, "idle_probe: cannot read the launcher's process (%lu)\n", GetLastError());
    return 1;
  }
  std::printf("IDLE\t%llu\t%llu\t%llu\t%llu\n", end.wallMicros - start.wallMicros, end.cpuMicros - start.cpuMicros,
              static_cast<unsigned long long>(start.privateBytes), static_cast<unsigned long long>(end.privateBytes));
  return ended ? 0 : 3;
}
