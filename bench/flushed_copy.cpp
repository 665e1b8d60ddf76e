// The reference for the self-updater's apply: copies files into a folder with the plain system
// calls, each written in 1 MiB blocks and flushed to disk before it is closed, as a careful
// installer would. Prints the seconds of the copy alone (process start excluded) as soon as the
// copy is done.
//   flushed_copy <target folder> <file>...
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool CopyFlushed(const std::wstring& source, const std::wstring& target, std::vector<char>& buffer) {
  HANDLE from = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return false;
  HANDLE to = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = to != INVALID_HANDLE_VALUE;
  for (DWORD got = 0; ok;) {
    ok = ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    if (!ok || got == 0) break;
    DWORD wrote = 0;
    ok = WriteFile(to, buffer.data(), got, &wrote, nullptr) && wrote == got;
  }
  if (ok) ok = FlushFileBuffers(to);
  if (to != INVALID_HANDLE_VALUE) CloseHandle(to);
  CloseHandle(from);
  return ok;
}

std::wstring BaseName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: flushed_copy <target folder> <file>...\n");
    return 2;
  }
  std::vector<char> buffer(1 << 20);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 2; i < argc; ++i) {
    std::wstring target = std::wstring(argv[1]) + L"\\" + BaseName(argv[i]);
    if (!CopyFlushed(argv[i], target, buffer)) {
      std::fprintf(stderr, "copy failed: %ls (%lu)\n", argv[i], GetLastError());
      return 1;
    }
  }
  QueryPerformanceCounter(&end);
  std::printf("%.6f\n", static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  // At once, not at exit: the line's arrival is when the copy is seen done from outside.
  std::fflush(stdout);
  return 0;
}
