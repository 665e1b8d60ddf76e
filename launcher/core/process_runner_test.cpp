#include "launcher/core/process_runner.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "launcher/core/child_text.h"
#include "launcher/core/testing/child_standin.h"

namespace lumvik::launcher {
namespace {

using testing::InstallStandIn;
using testing::WaitFor;

// Builds "program --steps s1 s2 …", quoting each part with QuoteArgument.
std::wstring StepsLine(const std::wstring& program, const std::vector<std::wstring>& steps) {
  std::wstring line = QuoteArgument(program) + L" --steps";
  for (const auto& s : steps) line += L" " + QuoteArgument(s);
  return line;
}

RunnerResult RunToEnd(ProcessRunner& runner) {
  RunnerResult result;
  // Polls until the run is collected. A timeout fails the test but still returns the empty result.
  EXPECT_TRUE(WaitFor([&] { return CollectFinishedRun(runner, result); }));
  return result;
}

TEST(ProcessRunner, KeepsTheLast64KiBAndTheExitCode) {
  ProcessRunner runner;
  std::wstring program = testing::StandInPath();
  ASSERT_TRUE(runner.Start(program, StepsLine(program, {L"fill 100000", L"exit 7"}), L"", L"t1"));
  EXPECT_NE(runner.process.get(), nullptr);
  RunnerResult result = RunToEnd(runner);
  ASSERT_EQ(result.output.size(), kRunnerOutputLimit);
  std::string expected;
  // 100000 digits cycling 0–9 keep their last 65536, which start at index 100000 − 65536 = 34464,
  // a '4'.
  for (std::size_t i = 100000 - kRunnerOutputLimit; i < 100000; ++i) expected += char('0' + i % 10);
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.exitCode, 7u);
  EXPECT_EQ(result.tag, L"t1");
  // Collecting stops the runner, so no handles remain.
  EXPECT_EQ(runner.process.get(), nullptr);
  EXPECT_EQ(runner.job.get(), nullptr);
}

TEST(ProcessRunner, StopEndsChildAndGrandchildWith1223) {
  testing::ScratchFolder scratch(L"runner-stop");
  std::wstring pidFile = scratch / L"grandchild.pid";
  std::wstring program = testing::StandInPath();
  ProcessRunner runner;
  ASSERT_TRUE(runner.Start(program,
                           StepsLine(program, {L"spawn pid " + pidFile + L" ; sleep 60000",
                                               L"print started", L"sleep 60000"}),
                           L"", L"stop"));
  // The grandchild writes its pid to the file, so waiting for the file makes sure it runs before
  // Stop.
  ASSERT_TRUE(WaitFor([&] { return testing::Exists(pidFile); }));
  DWORD pid = std::stoul(testing::FileBytes(pidFile));
  // Opening the grandchild by pid before Stop lets the test wait on it and read its exit code
  // afterwards.
  HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(grandchild, nullptr);
  EXPECT_FALSE(runner.done.load());
  runner.Stop();
  EXPECT_EQ(runner.process.get(), nullptr);
  // The reader recorded the code the job was ended with, and Stop joined it first.
  EXPECT_EQ(runner.exitCode, kStoppedExitCode);
  EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(grandchild, &code);
  CloseHandle(grandchild);
  EXPECT_EQ(code, kStoppedExitCode);
  // Output gathered before the kill is still there after Stop.
  EXPECT_EQ(runner.output, "started\n");
}

TEST(ProcessRunner, RefusalsLeaveItIdle) {
  ProcessRunner runner;
  runner.Stop();  // idle: nothing happens
  // A missing program fails inside the child start, and the runner is left without handles.
  EXPECT_FALSE(runner.Start(L"C:\\no\\such\\program.exe", L"\"C:\\no\\such\\program.exe\"", L"",
                            L"missing"));
  EXPECT_EQ(runner.process.get(), nullptr);
  EXPECT_EQ(runner.job.get(), nullptr);

  std::wstring program = testing::StandInPath();
  ASSERT_TRUE(runner.Start(program, StepsLine(program, {L"print one"}), L"", L"a"));
  ASSERT_TRUE(WaitFor([&] { return runner.done.load(); }));
  // Finished but not collected: a second start must wait for the poller.
  EXPECT_FALSE(runner.Start(program, StepsLine(program, {L"print two"}), L"", L"b"));
  RunnerResult result = RunToEnd(runner);
  EXPECT_EQ(result.output, "one\n");
  EXPECT_EQ(result.tag, L"a");
}

// What the child's own argument splitting (the C run-time's) sees of the quoted arguments.
TEST(ProcessRunner, ChildReceivesEveryQuotedArgumentExactly) {
  testing::ScratchFolder scratch(L"runner-argv");
  std::wstring record = scratch / L"argv.txt";
  std::wstring program = testing::InstallStandIn(scratch.path(), L"LumvikGRUpdateWorker.exe",
                                                 {"record " + WideToUtf8(record)});
  // The list covers an empty argument, a trailing backslash, backslashes before a quote, a tab,
  // embedded quotes, text that would read as extra options if its quotes were lost, and a
  // non-ASCII letter.
  std::vector<std::wstring> awkward = {L"", L"D:\\", L"a\\\\\"b", L"tab\there", L"say \"hi\"",
                                       L"x\" -mode inspect \"y", L"espa\u00e7o"};
  std::wstring line = QuoteArgument(program);
  for (const auto& a : awkward) line += L" " + QuoteArgument(a);
  ProcessRunner runner;
  ASSERT_TRUE(runner.Start(program, line, scratch.path(), L"argv"));
  RunToEnd(runner);
  // The record holds the full command line, then argv[0] and each argument, each on its own line.
  std::string expected = WideToUtf8(line) + "\n" + WideToUtf8(program) + "\n";
  for (const auto& a : awkward) expected += WideToUtf8(a) + "\n";
  EXPECT_EQ(testing::FileBytes(record), expected);
}

TEST(ProcessRunner, BoundedAppendKeepsTheTail) {
  std::string out = "abc";
  AppendBounded(out, "defg", 5);
  // With a 5-byte limit, "abc" plus "defg" keeps the last five bytes. An empty chunk changes
  // nothing.
  EXPECT_EQ(out, "cdefg");
  AppendBounded(out, "", 5);
  EXPECT_EQ(out, "cdefg");
}

}  // namespace
}  // namespace lumvik::launcher
