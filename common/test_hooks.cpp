// Built only with test hooks (common/CMakeLists.txt): the hook names exist in test builds alone.
#include "common/test_hooks.h"

#include <windows.h>

#include <cwchar>
#include <string_view>

namespace lumvik::hooks {
namespace {

// Each Hook value has its own variable; the empty name is returned only for a value outside the
// enum.
const wchar_t* VariableName(Hook hook) {
  switch (hook) {
    case Hook::kTimeScale: return L"LUMVIK_HOOK_TIME_SCALE";
    case Hook::kRunDeadlineMs: return L"LUMVIK_HOOK_RUN_DEADLINE_MS";
    case Hook::kFault: return L"LUMVIK_HOOK_FAULT";
    case Hook::kFaultTrace: return L"LUMVIK_HOOK_FAULT_TRACE";
    case Hook::kReadFault: return L"LUMVIK_HOOK_READ_FAULT";
    case Hook::kLauncherFileFault: return L"LUMVIK_HOOK_LAUNCHER_FILE_FAULT";
    case Hook::kFirstPaint: return L"LUMVIK_HOOK_FIRST_PAINT";
    case Hook::kProbeLog: return L"LUMVIK_HOOK_PROBE_LOG";
    case Hook::kPackToolHold: return L"LUMVIK_HOOK_PACK_TOOL_HOLD";
  }
  return L"";
}

// Digits only, at least one, no overflow.
std::optional<std::uint64_t> WholeNumber(std::wstring_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - L'0');
    // value * 10 + digit fits only when value is at most (UINT64_MAX - digit) / 10, so the check
    // runs before the multiply.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The action is the text before the first colon. For "fail:2:112:1" the rest "2:112:1" splits at
// its first colon into step "2" and code "112:1", which is no whole number, so the plan is
// refused.
std::optional<FaultPlan> ParseFaultPlan(std::wstring_view text) {
  const std::size_t colon = text.find(L':');
  if (colon == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view action = text.substr(0, colon);
  std::wstring_view rest = text.substr(colon + 1);
  FaultPlan plan;
  if (action == L"kill-before") {
    plan.action = FaultPlan::Action::kKillBefore;
  } else if (action == L"kill-after") {
    plan.action = FaultPlan::Action::kKillAfter;
  } else if (action == L"fail") {
    plan.action = FaultPlan::Action::kFail;
    plan.code = ERROR_WRITE_FAULT;
    // Only a failure looks for a second colon, so "kill-after:2:112" leaves "2:112" as the step
    // and is refused.
    if (const std::size_t second = rest.find(L':'); second != std::wstring_view::npos) {
      const std::optional<std::uint64_t> code = WholeNumber(rest.substr(second + 1));
      // Code 0 and codes past 32 bits are refused rather than cut down.
      if (!code || *code == 0 || *code > UINT32_MAX) return std::nullopt;
      plan.code = static_cast<std::uint32_t>(*code);
      rest = rest.substr(0, second);
    }
  } else {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> step = WholeNumber(rest);
  // Steps count from 1, so step 0 is refused.
  if (!step || *step == 0) return std::nullopt;
  plan.step = *step;
  return plan;
}

}  // namespace

std::optional<std::wstring> ReadText(Hook hook) {
  const wchar_t* name = VariableName(hook);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // GetEnvironmentVariableW returns 0 both for a missing variable and for an empty one, so both
    // read as not set.
    if (n == 0) return std::nullopt;
    // When the text fits, n is its length without the terminator.
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // too small: n is the size it needs, the terminator included
  }
}

std::optional<std::uint64_t> ReadNumber(Hook hook) {
  const std::optional<std::wstring> text = ReadText(hook);
  return text ? WholeNumber(*text) : std::nullopt;
}

std::optional<FaultPlan> ReadFaultPlan(Hook hook) {
  const std::optional<std::wstring> text = ReadText(hook);
  return text ? ParseFaultPlan(*text) : std::nullopt;
}

double ReadTimeScale() {
  const std::optional<std::wstring> text = ReadText(Hook::kTimeScale);
  if (!text) return 1;
  wchar_t* end = nullptr;
  const double factor = std::wcstod(text->c_str(), &end);
  // The whole text must be a number: "0.5s" stops before the "s" and falls back to 1.
  if (end != text->c_str() + text->size()) return 1;
  // NaN fails both comparisons and infinity is above kMaxTimeScale, so both give 1.
  return factor > 0 && factor <= kMaxTimeScale ? factor : 1;
}

}  // namespace lumvik::hooks
