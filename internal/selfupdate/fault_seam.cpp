#include "internal/selfupdate/fault_seam.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/build_settings.h"
#include "common/fileinfo.h"
#include "common/text.h"

namespace lumvik::selfupdate::seam {

#if LUMVIK_TEST_HOOKS_ENABLED
namespace {

enum class Mode { kNone, kKillBefore, kKillAfter, kFail };

struct Hooks {
  Mode mode = Mode::kNone;
  long step = 0;
  HANDLE trace = INVALID_HANDLE_VALUE;
  long counter = 0;
  std::mutex lock;

  Hooks() {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(L"LUMVIK_HOOK_FAULT", buf, 1024);
    if (n > 0 && n < 1024) {
      std::wstring v(buf, n);
      std::size_t colon = v.find(L':');
      std::wstring kind = v.substr(0, colon);
      if (colon != std::wstring::npos) step = wcstol(v.c_str() + colon + 1, nullptr, 10);
      if (kind == L"kill-before") mode = Mode::kKillBefore;
      if (kind == L"kill-after") mode = Mode::kKillAfter;
      if (kind == L"fail") mode = Mode::kFail;
    }
    n = GetEnvironmentVariableW(L"LUMVIK_HOOK_FAULT_TRACE", buf, 1024);
    if (n > 0 && n < 1024) {
      // The trace is the test's own file, not a step of the program.
      trace = CreateFileW(buf, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }

  void Line(const std::string& text) {
    if (trace == INVALID_HANDLE_VALUE) return;
    std::string line = text + "\n";
    DWORD wrote = 0;
    WriteFile(trace, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  }
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

// A killed process ends at once, as on a power cut between two calls: nothing of ours runs.
[[noreturn]] void kill() { TerminateProcess(GetCurrentProcess(), 0xDEAD); for (;;) Sleep(INFINITE); }

// Counts the step; true when the call must fail instead of running.
template <class Call>
auto step(const char* op, std::string_view path, Call call, decltype(call()) failed) {
  Hooks& h = hooks();
  long n;
  {
    std::lock_guard<std::mutex> g(h.lock);
    n = ++h.counter;
    h.Line(std::to_string(n) + " " + op + " " + std::string(path));
  }
  if (n == h.step) {
    if (h.mode == Mode::kKillBefore) kill();
    if (h.mode == Mode::kFail) {
      SetLastError(ERROR_WRITE_FAULT);
      return failed;
    }
  }
  auto result = call();
  if (n == h.step && h.mode == Mode::kKillAfter) kill();
  return result;
}

}  // namespace

DWORD ReadFault(std::string_view path) {
  wchar_t buf[512];
  DWORD n = GetEnvironmentVariableW(L"LUMVIK_HOOK_READ_FAULT", buf, 512);
  if (n == 0 || n >= 512) return 0;
  std::wstring v(buf, n);
  std::size_t colon = v.rfind(L':');
  if (colon == std::wstring::npos) return 0;
  std::string_view base = path.substr(path.find_last_of("\\/") + 1);
  if (WideToUtf8(v.substr(0, colon)) != base) return 0;
  return static_cast<DWORD>(wcstoul(v.c_str() + colon + 1, nullptr, 10));
}

void Note(std::string_view text) {
  Hooks& h = hooks();
  std::lock_guard<std::mutex> g(h.lock);
  h.Line("- " + std::string(text));
}
#else
namespace {
template <class Call>
auto step(const char*, std::string_view, Call call, decltype(call())) {
  return call();
}
}  // namespace
DWORD ReadFault(std::string_view) { return 0; }
void Note(std::string_view) {}
#endif

BOOL CreateFolder(std::string_view path) {
  return step("mkdir", path, [&] { return CreateDirectoryW(Win32Path(path).c_str(), nullptr); }, FALSE);
}

HANDLE CreateForWriting(std::string_view path, DWORD access, DWORD share, DWORD disposition) {
  return step("create", path, [&] {
    return CreateFileW(Win32Path(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }, INVALID_HANDLE_VALUE);
}

BOOL Write(HANDLE file, const void* data, DWORD size, DWORD* written, std::string_view path) {
  return step("write", path, [&] { return WriteFile(file, data, size, written, nullptr); }, FALSE);
}

BOOL Flush(HANDLE file, std::string_view path) {
  return step("flush", path, [&] { return FlushFileBuffers(file); }, FALSE);
}

BOOL Move(std::string_view source, std::string_view target, DWORD flags) {
  std::string both = std::string(source) + " " + std::string(target);
  return step("move", both, [&] {
    return MoveFileExW(Win32Path(source).c_str(), Win32Path(target).c_str(), flags);
  }, FALSE);
}

BOOL Delete(std::string_view path) {
  return step("delete", path, [&] { return DeleteFileW(Win32Path(path).c_str()); }, FALSE);
}

BOOL RemoveFolder(std::string_view path) {
  return step("rmdir", path, [&] { return RemoveDirectoryW(Win32Path(path).c_str()); }, FALSE);
}

}  // namespace lumvik::selfupdate::seam
