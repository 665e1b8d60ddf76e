// Built only with test hooks (launcher/window/CMakeLists.txt).
#include "launcher/window/test_hooks_window.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "common/test_hooks.h"
#include "common/text.h"
#include "launcher/core/startup_state.h"

namespace lumvik::launcher {
namespace {

// Empty until a test sets them; each Run function calls its hook only when it is set.
std::function<void()> pollTickHook;
std::function<void(const std::wstring&)> folderOpenHook;
std::function<void()> installPreparedHook;

// One write per line with append access, so the lines of several launchers never mix.
void AppendProbeLine(const std::string& line) {
  // The log path is read once per process, at the first line. Without the hook it stays empty and
  // every call returns at once.
  static const std::wstring path = hooks::ReadText(hooks::Hook::kProbeLog).value_or(L"");
  if (path.empty()) return;
  // OPEN_ALWAYS creates the log when it is missing, and the wide sharing lets other launchers and
  // the reader keep it open. A failed open or write is dropped.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string bytes = line + "\n";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

}  // namespace

// Only the first call reports anything. It writes the probe line, and when the first-paint hook is
// set it also writes the same two times to standard output. A hook value of "close" then closes
// the window.
void ReportFirstPaint(HWND hwnd) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  FILETIME now, created, exited, kernel, user;
  GetSystemTimePreciseAsFileTime(&now);
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // FILETIME counts 100-ns ticks, so dividing by 10 gives µs. Subtracting kUnixEpochMicros moves
  // wall to the 1970 start.
  auto micros = [](const FILETIME& t) {
    return static_cast<long long>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10);
  };
  constexpr long long kUnixEpochMicros = 11644473600000000LL;
  const long long wall = micros(now) - kUnixEpochMicros;
  const long long sinceCreated = micros(now) - micros(created);
  AppendProbeLine("paint\t" + Pid() + "\t" + build::kLauncherVersionUtf8 + "\t" +
                  (startup.selfUpdateToken.empty() ? "0" : "1") + "\t" + std::to_string(wall) + "\t" +
                  std::to_string(sinceCreated));
  const std::optional<std::wstring> asked = hooks::ReadText(hooks::Hook::kFirstPaint);
  if (!asked) return;
  char line[96];
  // 96 bytes are enough: the prefix, two tabs, the newline and two numbers of at most 20
  // characters take 53.
  const int n = std::snprintf(line, sizeof(line), "FIRSTPAINT\t%lld\t%lld\n", wall, sinceCreated);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
  if (*asked == L"close") PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

// The first text is always logged, even an empty one; after that a line is logged only when the
// text changes.
void ProbeStatusText(const std::wstring& text) {
  static std::wstring last;
  static bool any = false;
  if (any && text == last) return;
  any = true;
  last = text;
  AppendProbeLine("status\t" + Pid() + "\t" + WideToUtf8(text));
}

void RunPollTickHook() {
  if (pollTickHook) pollTickHook();
}

// With no hook set this returns false, leaving the open to the caller.
bool OpenFolderThroughHook(const std::wstring& folder) {
  if (!folderOpenHook) return false;
  folderOpenHook(folder);
  return true;
}

void RunInstallPreparedHook() {
  if (installPreparedHook) installPreparedHook();
}

void SetPollTickHook(std::function<void()> hook) { pollTickHook = std::move(hook); }
void SetFolderOpenHook(std::function<void(const std::wstring&)> hook) { folderOpenHook = std::move(hook); }
void SetInstallPreparedHook(std::function<void()> hook) { installPreparedHook = std::move(hook); }

}  // namespace lumvik::launcher
