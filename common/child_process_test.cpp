#include "common/child_process.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {
namespace {

std::wstring ProbePath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return Utf8ToWide(winpath::Join(winpath::Dir(WideToUtf8(self)), "child_probe.exe"));
}

std::string ReadToEnd(HANDLE pipe) {
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

DWORD WaitForExit(HANDLE process) {
  DWORD code = 259;
  if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
}

// Starts the probe with these words after its path and gives back its whole output.
std::string RunProbe(const std::wstring& arguments) {
  const std::wstring probe = ProbePath();
  StartedChild child = StartHiddenChild({probe, QuoteArgument(probe) + L" " + arguments});
  EXPECT_TRUE(child.ok()) << static_cast<int>(child.failedStep) << " " << child.error;
  if (!child.ok() || !child.Resume()) return {};
  std::string out = ReadToEnd(child.output.get());
  EXPECT_EQ(WaitForExit(child.process.get()), 0u);
  return out;
}

std::vector<std::wstring> SplitByShell(const std::wstring& commandLine) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);
  return args;
}

std::vector<std::wstring> SplitByRunTime(const std::wstring& arguments) {
  std::vector<std::wstring> args;
  const std::string out = RunProbe(L"args " + arguments);
  std::size_t start = 0;
  for (std::size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1) {
    args.push_back(Utf8ToWide(out.substr(start, nul - start)));
  }
  EXPECT_EQ(start, out.size()) << "output after the last argument";
  return args;
}

struct QuotingCase {
  std::wstring text, always, whereNeeded;
};
const QuotingCase kQuotingCases[] = {
    {L"", L"\"\"", L"\"\""},
    {L"plain", L"\"plain\"", L"plain"},
    {L"two words", L"\"two words\"", L"\"two words\""},
    {L"tab\there", L"\"tab\there\"", L"\"tab\there\""},
    {L"line\nfeed\vtab", L"\"line\nfeed\vtab\"", L"line\nfeed\vtab"},  // no splitter cuts there
    {L"D:\\", L"\"D:\\\\\"", L"D:\\"},  // doubled only where the closing quote follows
    {L"C:\\Gloam Reaches\\stage\\", L"\"C:\\Gloam Reaches\\stage\\\\\"",
     L"\"C:\\Gloam Reaches\\stage\\\\\""},
    {L"a\\b\\\\c", L"\"a\\b\\\\c\"", L"a\\b\\\\c"},  // inner backslashes as they are
    {L"trailing\\\\\\", L"\"trailing\\\\\\\\\\\\\"", L"trailing\\\\\\"},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\"", L"\"say \\\"hi\\\"\""},
    {L"no\"blank", L"\"no\\\"blank\"", L"no\\\"blank"},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\"", L"a\\\\\\\\\\\"b"},  // two backslashes, a quote: five
    {L"\\\"", L"\"\\\\\\\"\"", L"\\\\\\\""},
    {L"\"", L"\"\\\"\"", L"\\\""},
    {L"\\", L"\"\\\\\"", L"\\"},
    {L"x\" -mode inspect -root \"C:\\", L"\"x\\\" -mode inspect -root \\\"C:\\\\\"",
     L"\"x\\\" -mode inspect -root \\\"C:\\\\\""},
    {L"espa\u00e7o \u00e3", L"\"espa\u00e7o \u00e3\"", L"\"espa\u00e7o \u00e3\""},
    {L"\u65e5\u672c\\", L"\"\u65e5\u672c\\\\\"", L"\u65e5\u672c\\"},
};

// One table for both forms: the exact text, the UTF-8 form, and what both splitters give back
// (the shell's CommandLineToArgvW here, the C run-time's in a child that prints its argv).
TEST(QuoteArgument, BothFormsComeBackWholeFromBothSplitters) {
  for (Quoting quoting : {Quoting::kAlways, Quoting::kWhereNeeded}) {
    std::vector<std::wstring> texts;
    for (const QuotingCase& c : kQuotingCases) {
      const std::wstring& expected = quoting == Quoting::kAlways ? c.always : c.whereNeeded;
      EXPECT_EQ(QuoteArgument(c.text, quoting), expected) << WideToUtf8(c.text);
      EXPECT_EQ(QuoteArgument(WideToUtf8(c.text), quoting), WideToUtf8(expected));
      texts.push_back(c.text);
    }
    texts.push_back(L"-after");
    const std::wstring arguments = JoinArguments(texts, quoting);
    EXPECT_EQ(JoinArguments(std::vector<std::string>{"C:\\x y\\t.exe", "-a", ""}, quoting),
              quoting == Quoting::kAlways ? R"("C:\x y\t.exe" "-a" "")"
                                          : R"("C:\x y\t.exe" -a "")");

    std::vector<std::wstring> byShell = SplitByShell(L"prog.exe " + arguments);
    ASSERT_FALSE(byShell.empty());
    byShell.erase(byShell.begin());
    EXPECT_EQ(byShell, texts) << "quoting " << static_cast<int>(quoting);
    EXPECT_EQ(SplitByRunTime(arguments), texts) << "quoting " << static_cast<int>(quoting);
  }
}

std::string Hex(HANDLE h) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(h)));
  return text;
}

// Input from NUL, output and error on one pipe, the working folder given, and no handle of ours
// but those two: not our end of the pipe, not an inheritable handle left out of the list.
TEST(StartHiddenChild, TheChildGetsNulOnePipeAndNoOtherHandleOfOurs) {
  testing::ScratchFolder folder;
  // Handle values far above any the child opens for itself, so that "open" there can only be
  // one of ours.
  std::vector<UniqueHandle> filler;
  for (int i = 0; i < 256; ++i) filler.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle stray(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(stray);
  const std::wstring probe = ProbePath();
  StartedChild child =
      StartHiddenChild({probe, QuoteArgument(probe) + L" report", folder.widePath()});
  ASSERT_TRUE(child.ok()) << static_cast<int>(child.failedStep) << " " << child.error;
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(child.output.get(), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  BOOL inJob = FALSE;
  ASSERT_TRUE(IsProcessInJob(child.process.get(), child.job.get(), &inJob));
  EXPECT_TRUE(inJob) << "in its job before it runs";

  // The child is still suspended: it reads the values to look for once it runs.
  const std::string ours = Hex(child.output.get());
  const std::string strayValue = Hex(stray.get());
  if (FILE* list = _wfopen(Utf8ToWide(folder / "handles.txt").c_str(), L"wb")) {
    std::fputs((ours + "\n" + strayValue + "\n").c_str(), list);
    std::fclose(list);
  }
  ASSERT_TRUE(child.Resume());
  EXPECT_EQ(ReadToEnd(child.output.get()),
            "stdin char\nstdout pipe\none pipe yes\nfolder " + folder.path() + "\nhandle " + ours +
                " closed\nhandle " + strayValue + " closed\n");
  EXPECT_EQ(WaitForExit(child.process.get()), 7u);
}

TEST(StartHiddenChild, KillAndTheJobsCloseEndTheChild) {
  const std::wstring probe = ProbePath();
  for (bool kill : {true, false}) {
    StartedChild child = StartHiddenChild({probe, QuoteArgument(probe) + L" wait"});
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child.Resume());
    char ready[6] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(child.output.get(), ready, sizeof ready, &got, nullptr));
    ASSERT_EQ(std::string(ready, got), "ready\n");
    if (kill) {
      child.Kill(1223);
      EXPECT_EQ(WaitForExit(child.process.get()), 1223u);
    } else {
      child.job.reset();
      EXPECT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(ReadToEnd(child.output.get()), "");  // the pipe's end, at once
  }
}

TEST(StartHiddenChild, AMissingProgramFailsAtTheProcessStepAndLeavesNothing) {
  const std::wstring missing = L"C:\\lumvik-no-such-folder\\program.exe";
  StartedChild child = StartHiddenChild({missing, QuoteArgument(missing)});
  EXPECT_EQ(child.failedStep, ChildStep::kProcess);
  EXPECT_TRUE(child.error == ERROR_PATH_NOT_FOUND || child.error == ERROR_FILE_NOT_FOUND)
      << child.error;
  EXPECT_FALSE(child.process);
  EXPECT_FALSE(child.job);
  EXPECT_FALSE(child.output);
  EXPECT_EQ(ChildStartError(child, WideToUtf8(missing)).Text(),
            "start " + WideToUtf8(missing) + ": " + SystemMessage(child.error));
}

}  // namespace
}  // namespace lumvik
