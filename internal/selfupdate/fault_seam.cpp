#include "internal/selfupdate/fault_seam.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "common/fault_line.h"
#include "common/fileinfo.h"
#include "common/test_hooks.h"
#include "common/text.h"

namespace lumvik::selfupdate::seam {

namespace {

using hooks::FaultPlan;

// Read once. In a build without test hooks nothing is set, so every step is the plain call.
struct Hooks {
  std::optional<FaultPlan> plan = hooks::ReadFaultPlan(hooks::Hook::kFault);
  HANDLE trace = INVALID_HANDLE_VALUE;
  long counter = 0;
  std::mutex lock;

  Hooks() {
    if (const std::optional<std::wstring> path = hooks::ReadText(hooks::Hook::kFaultTrace)) {
      // The trace is the test's own file, not a step of the program.
      trace = CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }

  // Nothing asked for: the steps need not even be counted.
  bool Idle() const { return !plan && trace == INVALID_HANDLE_VALUE; }

  bool At(std::uint64_t n, FaultPlan::Action action) const {
    return plan && plan->step == n && plan->action == action;
  }

  void Line(const std::string& text) {
    if (trace == INVALID_HANDLE_VALUE) return;
    std::string line = text + "\n";
    DWORD wrote = 0;
    WriteFile(trace, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  }
};

Hooks& state() {
  static Hooks h;
  return h;
}

// A killed process ends at once, as on a power cut between two calls: nothing of ours runs. The
// trace says so first, so that a test can finish a kill that the platform leaves hanging (Wine
// can block a process in its own termination while its other threads are being ended).
[[noreturn]] void kill(Hooks& h) {
  {
    std::lock_guard<std::mutex> g(h.lock);
    h.Line("- killed");
  }
  EndProcessAtOnce(0xDEAD);
}

// Counts the step, and stops or fails it as the fault plan says.
template <class Call>
auto step(const char* op, std::string_view path, Call call, decltype(call()) failed) {
  Hooks& h = state();
  if (h.Idle()) return call();
  long n;
  {
    std::lock_guard<std::mutex> g(h.lock);
    n = ++h.counter;
    h.Line(std::to_string(n) + " " + op + " " + std::string(path));
  }
  const auto at = static_cast<std::uint64_t>(n);
  if (h.At(at, FaultPlan::Action::kKillBefore)) kill(h);
  if (h.At(at, FaultPlan::Action::kFail)) {
    SetLastError(h.plan->code);
    return failed;
  }
  auto result = call();
  if (h.At(at, FaultPlan::Action::kKillAfter)) kill(h);
  return result;
}

}  // namespace

DWORD ReadFault(std::string_view path) {
  const std::optional<std::wstring> v = hooks::ReadText(hooks::Hook::kReadFault);
  if (!v) return 0;
  std::size_t colon = v->rfind(L':');
  if (colon == std::wstring::npos) return 0;
  std::string_view base = path.substr(path.find_last_of("\\/") + 1);
  if (WideToUtf8(v->substr(0, colon)) != base) return 0;
  return static_cast<DWORD>(wcstoul(v->c_str() + colon + 1, nullptr, 10));
}

void Note(std::string_view text) {
  Hooks& h = state();
  if (h.Idle()) return;
  std::lock_guard<std::mutex> g(h.lock);
  h.Line("- " + std::string(text));
}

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
