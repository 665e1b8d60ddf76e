// Built only with test hooks (launcher/core/CMakeLists.txt).
#include "launcher/core/test_hooks_core.h"

#include <atomic>
#include <optional>

#include "common/fault_line.h"
#include "common/test_hooks.h"

namespace lumvik::launcher {
namespace {

using hooks::FaultPlan;

// Shared by all threads: the hook of the innermost live ScopedFileCallHook, and the count of file
// calls so far.
std::atomic<FileCallHook*> currentHook{nullptr};
std::atomic<std::uint64_t> callCount{0};
// The number of the last call this thread let run, for the kill after it.
thread_local std::uint64_t threadsLastCall = 0;

const std::optional<FaultPlan>& Plan() {
  // Read once, on first use. With no plan, no fault is ever injected.
  static const std::optional<FaultPlan> plan = hooks::ReadFaultPlan(hooks::Hook::kLauncherFileFault);
  return plan;
}

bool PlannedAt(std::uint64_t n, FaultPlan::Action action) {
  const std::optional<FaultPlan>& plan = Plan();
  return plan && plan->step == n && plan->action == action;
}

std::function<void()>& SaveHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

DWORD BeforeFileCall(FileCall call, const std::wstring& path, const std::wstring& other) {
  // Calls are numbered from 1. A planned kill is checked before a planned failure, and either one
  // wins over the installed hook.
  const std::uint64_t n = ++callCount;
  threadsLastCall = n;
  if (PlannedAt(n, FaultPlan::Action::kKillBefore)) EndProcessAtOnce(kKilledAtFileCallExitCode);
  if (PlannedAt(n, FaultPlan::Action::kFail)) return Plan()->code;
  FileCallHook* hook = currentHook.load();
  return hook != nullptr ? hook->Before(call, path, other) : 0;
}

void AfterFileCall() {
  // Uses this thread's own number, because other threads may have raised callCount since its
  // Before.
  if (PlannedAt(threadsLastCall, FaultPlan::Action::kKillAfter)) {
    EndProcessAtOnce(kKilledAtFileCallExitCode);
  }
}

// exchange keeps the previous hook, so nested scopes restore the hooks in reverse order.
ScopedFileCallHook::ScopedFileCallHook(FileCallHook* hook) : previous_(currentHook.exchange(hook)) {}
ScopedFileCallHook::~ScopedFileCallHook() { currentHook.store(previous_); }

std::uint64_t FileCallCount() { return callCount.load(); }

void RunClientSettingsSaveHook() {
  // Does nothing while no hook has been set.
  if (SaveHook()) SaveHook()();
}
void SetClientSettingsSaveHook(std::function<void()> hook) { SaveHook() = std::move(hook); }

}  // namespace lumvik::launcher
