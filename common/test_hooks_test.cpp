/*
 * Checks the test hooks by setting their environment variables for one scope at a time. It covers
 * the fault-plan grammar shared by two variables, the range of the time scale, and
 * whole-or-nothing reads of texts and numbers. In a build without hooks, the fault test is skipped
 * and the others expect "not set" or 1.
 */
#include "common/test_hooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/build_settings.h"

namespace lumvik::hooks {
namespace {

// Sets a variable for one scope and removes it again.
class ScopedVariable {
 public:
  // Sets the variable at once; the destructor removes it by passing nullptr. Only the name pointer
  // is kept, so it must outlive the object, as the literals used here do.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name_, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
};

using Action = FaultPlan::Action;

TEST(TestHooks, FaultPlansFollowOneGrammarForBothSeams) {
  // ReadFaultPlan always returns "not set" without hooks, so the grammar cannot be checked there.
  if (!build::kTestHooks) GTEST_SKIP() << "a test-hook build only";
  const struct {
    const wchar_t* text;
    bool valid;
    Action action;
    std::uint64_t step;
    std::uint32_t code;
  } cases[] = {
      {L"kill-before:1", true, Action::kKillBefore, 1, 0},
      {L"kill-after:250", true, Action::kKillAfter, 250, 0},
      {L"fail:7", true, Action::kFail, 7, ERROR_WRITE_FAULT},
      {L"fail:2:112", true, Action::kFail, 2, ERROR_DISK_FULL},
      {L"kill:3", false, {}, 0, 0},            // the launcher seam's former form
      {L"fail:2:112:1", false, {}, 0, 0},
      {L"kill-after:2:112", false, {}, 0, 0},  // only a failure has a code
      {L"fail:2:0", false, {}, 0, 0},
      {L"kill-before:0", false, {}, 0, 0},     // steps count from 1
      {L"kill-before:", false, {}, 0, 0},
      {L"kill-before:-1", false, {}, 0, 0},
      {L"kill-before: 3", false, {}, 0, 0},
      {L"kill-before:3x", false, {}, 0, 0},
      {L"Kill-Before:3", false, {}, 0, 0},
      {L"kill-before:99999999999999999999", false, {}, 0, 0},  // past 64 bits
      {L"fail:1:4294967296", false, {}, 0, 0},                 // past 32 bits
      {L"kill-before", false, {}, 0, 0},
  };
  const struct {
    const wchar_t* name;
    Hook hook;
    Hook other;
  } seams[] = {{L"LUMVIK_HOOK_FAULT", Hook::kFault, Hook::kLauncherFileFault},
               {L"LUMVIK_HOOK_LAUNCHER_FILE_FAULT", Hook::kLauncherFileFault, Hook::kFault}};
  // Every case runs under both variables, so the two seams are held to one grammar.
  for (const auto& seam : seams) {
    for (const auto& c : cases) {
      // The variable lives for one case only, so no case sees the text of the one before.
      ScopedVariable set(seam.name, c.text);
      const std::optional<FaultPlan> plan = ReadFaultPlan(seam.hook);
      ASSERT_EQ(plan.has_value(), c.valid) << seam.name << "=" << c.text;
      if (!plan) continue;
      EXPECT_EQ(plan->action, c.action) << c.text;
      EXPECT_EQ(plan->step, c.step) << c.text;
      // The code is checked only for failures, where it is either given or ERROR_WRITE_FAULT.
      if (c.action == Action::kFail) {
        EXPECT_EQ(plan->code, c.code) << c.text;
      }
    }
    // Each seam reads its own variable only.
    ScopedVariable set(seam.name, L"kill-before:1");
    // Only the seam's own variable is set here, so the other hook must read as not set.
    EXPECT_FALSE(ReadFaultPlan(seam.other)) << seam.name;
  }
}

TEST(TestHooks, TheTimeScaleIsAFactorAbove0AndAtMost20) {
  // Removes any leftover value first, so the first check sees the variable truly unset.
  SetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", nullptr);
  EXPECT_EQ(ReadTimeScale(), 1.0);
  const struct {
    const wchar_t* text;
    double factor;
  } cases[] = {{L"0.002", 0.002}, {L"0.5", 0.5}, {L"6", 6},  {L"20", 20},   {L"20.5", 1}, {L"0", 1},
               {L"-0.5", 1},      {L"soon", 1},  {L"0.5s", 1}, {L"nan", 1}, {L"inf", 1}};
  for (const auto& c : cases) {
    ScopedVariable set(L"LUMVIK_HOOK_TIME_SCALE", c.text);
    // Any text gives 1 without hooks, because the inline reader never looks at the environment.
    EXPECT_EQ(ReadTimeScale(), build::kTestHooks ? c.factor : 1.0) << c.text;
  }
}

TEST(TestHooks, TextsAndNumbersAreReadWholeOrNotAtAll) {
  {
    // Longer than any fixed buffer the reads used to have.
    const std::wstring path = L"C:\\lumvik-tests\\" + std::wstring(2000, L'p') + L"\\probe.log";
    // The path is over 2000 characters, far beyond the 64 the first read offers, so ReadText must
    // grow its buffer and read again.
    ScopedVariable set(L"LUMVIK_HOOK_PROBE_LOG", path);
    EXPECT_EQ(ReadText(Hook::kProbeLog), build::kTestHooks ? std::optional(path) : std::nullopt);
  }
  {
    ScopedVariable set(L"LUMVIK_HOOK_FAULT_TRACE", L"");  // a suite's way to switch the trace off
    // An empty value reads as not set, not as empty text.
    EXPECT_FALSE(ReadText(Hook::kFaultTrace));
  }
  const struct {
    const wchar_t* text;
    std::optional<std::uint64_t> number;
  } numbers[] = {{L"10000", 10000}, {L"1", 1}, {L"0", 0}, {L"", std::nullopt}, {L"-5", std::nullopt},
                 {L"10s", std::nullopt}, {L" 10", std::nullopt}, {L"18446744073709551616", std::nullopt}};
  for (const auto& c : numbers) {
    ScopedVariable set(L"LUMVIK_HOOK_RUN_DEADLINE_MS", c.text);
    EXPECT_EQ(ReadNumber(Hook::kRunDeadlineMs), build::kTestHooks ? c.number : std::nullopt) << c.text;
  }
}

}  // namespace
}  // namespace lumvik::hooks
