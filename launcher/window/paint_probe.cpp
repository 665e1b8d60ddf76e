/*
 * Writes test-hook probe lines: one for the first paint and one for each change in the footer's
 * status text. Each line goes through AppendLine, which opens the log file, appends the line and
 * closes the file again. When the hooks are compiled out, both functions do nothing.
 */
#include "launcher/window/paint_probe.h"

#include <windows.h>

#include "common/build_settings.h"
#include "common/text.h"
#include "launcher/core/startup_state.h"

namespace lumvik::launcher {
namespace {

#if LUMVIK_TEST_HOOKS_ENABLED
// One write per line with append access, so the lines of several launchers never mix.
void AppendLine(const std::string& line) {
  // The variable is read only once per process. The path stays empty, which turns logging off,
  // when the variable is unset (n is 0) or too long for the buffer (the call then returns the size
  // it needs, 1024 or more).
  static const std::wstring path = [] {
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(L"LUMVIK_HOOK_PROBE_LOG", buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
  }();
  if (path.empty()) return;
  // OPEN_ALWAYS creates the file on first use. The wide share modes let other processes read,
  // write or delete the file meanwhile.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string bytes = line + "\n";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Pid() { return std::to_string(GetCurrentProcessId()); }
#endif

}  // namespace

void ProbeFirstPaint([[maybe_unused]] long long wallMicros, [[maybe_unused]] long long sinceCreatedMicros) {
#if LUMVIK_TEST_HOOKS_ENABLED
  // The fourth field is "1" only while startup.selfUpdateToken is non-empty.
  AppendLine("paint\t" + Pid() + "\t" + build::kLauncherVersionUtf8 + "\t" +
             (startup.selfUpdateToken.empty() ? "0" : "1") + "\t" + std::to_string(wallMicros) + "\t" +
             std::to_string(sinceCreatedMicros));
#endif
}

void ProbeStatusText([[maybe_unused]] const std::wstring& text) {
#if LUMVIK_TEST_HOOKS_ENABLED
  static std::wstring last;
  static bool any = false;
  // any makes the very first call log, even with an empty text, which would otherwise equal the
  // initial empty last. After that, only a text that differs from the previous one is written.
  if (any && text == last) return;
  any = true;
  last = text;
  AppendLine("status\t" + Pid() + "\t" + WideToUtf8(text));
#endif
}

}  // namespace lumvik::launcher
