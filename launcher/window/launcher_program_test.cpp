// The real LumvikGRLauncher.exe, copied into a scratch launcher folder and started as a
// player's shell would: its version output, the rescue start, the single instance and the
// smoke-test switches.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/build_settings.h"
#include "common/text.h"
#include "launcher/core/testing/child_standin.h"
#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/window/testing/box_dismisser.h"

namespace lumvik::launcher {
namespace {

using testing::ScratchFolder;

// One minute: the limit on each wait for a launcher process or window. Multiplied by 1000, it also
// bounds the first-paint timestamp in microseconds.
constexpr DWORD kWaitMs = 60000;

// The caller owns process; id matches windows and the expected --parent argument.
struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
  std::string output;  // standard output, when captured
};

// Waits until no process runs from program (a full path).
void WaitUntilNoneRuns(const std::wstring& program) {
  // A failed snapshot returns at once without waiting. Processes that cannot be opened are
  // skipped, and each match is waited on for up to kWaitMs.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    // A path longer than the buffer makes the query fail, so such a process is not matched.
    wchar_t path[MAX_PATH + 1];
    DWORD size = MAX_PATH + 1;
    if (QueryFullProcessImageNameW(process, 0, path, &size) && _wcsicmp(path, program.c_str()) == 0) {
      WaitForSingleObject(process, kWaitMs);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

// Starts the launcher in folder with the argument text; the caller closes the handle.
Started StartLauncher(const std::wstring& folder, const std::wstring& arguments, bool capture = false) {
  Started started;
  std::wstring program = folder + L"\\LumvikGRLauncher.exe";
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Only the write end is inheritable, so the child gets the pipe as standard output while
  // standard error and input stay the test's own.
  if (capture) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return started;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION info{};
  // Handles are inherited only when capturing. The working directory is the launcher's folder,
  // which a relative --config is resolved against.
  BOOL ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, capture, 0, nullptr, folder.c_str(),
                           &startup, &info);
  // The parent's write end is closed at once, so ReadFile sees end of file when the child's copy
  // closes; otherwise the read loop would never end.
  if (writeEnd != nullptr) CloseHandle(writeEnd);
  if (ok) {
    CloseHandle(info.hThread);
    started.process = info.hProcess;
    started.id = info.dwProcessId;
    if (capture) {
      char buffer[256];
      DWORD got = 0;
      while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) started.output.append(buffer, got);
    }
  }
  if (readEnd != nullptr) CloseHandle(readEnd);
  return started;
}

// A process still running after kWaitMs is terminated and reported as 99; if GetExitCodeProcess
// fails, the preset 1 is reported.
DWORD ExitCodeAfterEnd(HANDLE process) {
  if (WaitForSingleObject(process, kWaitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process, 99);
    return 99;
  }
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  return code;
}

// The main window of process id, or null.
HWND MainWindowOf(DWORD id) {
  // Passed to the callback through LPARAM, since the lambda cannot capture.
  struct Search {
    DWORD id;
    HWND found;
  } search{id, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        // A window matches on both the process id and the launcher's window class name; returning
        // FALSE stops the enumeration at the first match.
        if (owner == s->id && std::wstring(name) == L"LumvikGRNativeWindow") {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class LauncherProgram : public ::testing::Test {
 protected:
  // Each test runs a fresh copy of the built launcher inside its own scratch folder.
  void SetUp() override {
    ASSERT_TRUE(CopyFileW(testing::ProgramPath(L"LumvikGRLauncher.exe").c_str(), (folder / L"LumvikGRLauncher.exe").c_str(),
                          FALSE));
  }
  // Writes an update journal into the launcher folder, which sends a start without a token down
  // the rescue path.
  void PutJournal() {
    ASSERT_TRUE(testing::MakeFolders(folder / L".lumvik-launcher-update"));
    ASSERT_TRUE(testing::PutFile(folder / L".lumvik-launcher-update\\journal.json",
                                 "{\"token\":\"0123456789abcdef0123456789abcdef\",\"phase\":\"applying\"}"));
  }
  // An absolute path, so the configuration stays in the scratch folder whatever the child's
  // current folder.
  std::wstring ConfigArgument() { return L"--config \"" + (folder / L"cfg\\lumvik-launcher.ini") + L"\""; }

  ScratchFolder folder{L"launcher-program"};
};

TEST_F(LauncherProgram, PrintsItsVersionAloneEvenBesideAnUpdateJournal) {
  // The journal is present but --print-version is handled first, so the launcher answers with its
  // version only.
  PutJournal();
  std::wstring record = folder / L"recovery.txt";
  testing::InstallStandIn(folder.path(), L"LumvikGRLauncherRecovery.exe", {"record " + WideToUtf8(record)});
  Started started = StartLauncher(folder.path(), L"--smoke-test --print-version", true);
  ASSERT_NE(started.process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(started.process), 0u);
  CloseHandle(started.process);
  EXPECT_EQ(started.output, std::string(build::kLauncherVersionUtf8));
  // Also pins the literal, so a change of the build's version needs this line changed too.
  EXPECT_EQ(started.output, "0.3.0.10");
  // A rescue would have been started before the launcher's end: once it too has ended, its
  // record would be there.
  WaitUntilNoneRuns(folder / L"LumvikGRLauncherRecovery.exe");
  EXPECT_FALSE(testing::Exists(record));  // no rescue start
}

TEST_F(LauncherProgram, UpdateJournalWithoutTokenStartsTheRecoveryProgramAndEnds) {
  PutJournal();
  std::wstring record = folder / L"recovery.txt";
  testing::InstallStandIn(folder.path(), L"LumvikGRLauncherRecovery.exe", {"record " + WideToUtf8(record)});
  // A relative configuration path is made absolute against the current folder.
  Started started = StartLauncher(folder.path(), L"--config cfg\\lumvik-launcher.ini");
  ASSERT_NE(started.process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(started.process), 0u);
  CloseHandle(started.process);
  ASSERT_TRUE(testing::WaitFor([&] { return testing::FileBytes(record).find('\n') != std::string::npos; }));
  std::string first = testing::FileBytes(record);
  first = first.substr(0, first.find('\n'));
  // Drops a trailing carriage return, so both line endings compare the same.
  if (!first.empty() && first.back() == '\r') first.pop_back();
  std::string dir = WideToUtf8(folder.path());
  // The expected command line carries the launcher's own process id as --parent, and the
  // configuration path made absolute against the launcher's folder.
  EXPECT_EQ(first, "\"" + dir + "\\LumvikGRLauncherRecovery.exe\" --mode rescue --root \"" + dir + "\" --parent " +
                       std::to_string(started.id) + " --config \"" + dir + "\\cfg\\lumvik-launcher.ini\"");
}

TEST_F(LauncherProgram, MissingRecoveryProgramShowsTheWarningFirst) {
  PutJournal();
  Started started;
  std::vector<testing::BoxDismisser::Box> boxes;
  {
    // The dismisser watches the launcher's process once it is known.
    std::wstring program = folder / L"LumvikGRLauncher.exe";
    // The process is started here rather than through StartLauncher so that the dismisser exists
    // before the wait; the warning box would otherwise hold the launcher until the timeout.
    std::wstring commandLine = L"\"" + program + L"\" " + ConfigArgument();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.path().c_str(), &startup, &info));
    CloseHandle(info.hThread);
    started.process = info.hProcess;
    testing::BoxDismisser dismisser(info.dwProcessId);
    EXPECT_EQ(ExitCodeAfterEnd(started.process), 0u);
    // Read while the dismisser is still alive, inside this block.
    boxes = dismisser.boxes();
  }
  CloseHandle(started.process);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].caption, L"Lumvik");
  EXPECT_EQ(boxes[0].text, L"Abra LumvikGRLauncherRecovery.exe para recuperar o launcher.");
}

TEST_F(LauncherProgram, SecondStartRestoresTheFirstWindowAndSmokeTestRunsBesideIt) {
  Started first = StartLauncher(folder.path(), ConfigArgument());
  ASSERT_NE(first.process, nullptr);
  HWND window = nullptr;
  // Waits for the first instance's window to exist and be visible before minimising it, so that
  // the restore can be seen.
  ASSERT_TRUE(testing::WaitFor([&] { return (window = MainWindowOf(first.id)) != nullptr && IsWindowVisible(window); },
                                 kWaitMs));
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(testing::WaitFor([&] { return IsIconic(window) != FALSE; }));

  Started second = StartLauncher(folder.path(), ConfigArgument());
  ASSERT_NE(second.process, nullptr);
  // The second start finds the mutex already taken, restores the first window and ends with 0.
  EXPECT_EQ(ExitCodeAfterEnd(second.process), 0u);
  CloseHandle(second.process);
  EXPECT_TRUE(testing::WaitFor([&] { return IsIconic(window) == FALSE; }));

  // A smoke test takes its own mutex: it runs, hidden, and ends with the quit code.
  Started smoke = StartLauncher(folder.path(), L"--smoke-test " + ConfigArgument());
  ASSERT_NE(smoke.process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(smoke.process), 0u);
  CloseHandle(smoke.process);

  // Closes the first instance through its window, which should end it with 0.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCodeAfterEnd(first.process), 0u);
  CloseHandle(first.process);
}

TEST_F(LauncherProgram, SmokeTestSwitchesEndWithTheirResult) {
  // Each switch runs in its own process with the scratch configuration and must end with 0.
  for (const wchar_t* test : {L"--smoke-test", L"--paint-smoke-test"}) {
    Started started = StartLauncher(folder.path(), std::wstring(test) + L" " + ConfigArgument());
    ASSERT_NE(started.process, nullptr);
    EXPECT_EQ(ExitCodeAfterEnd(started.process), 0u) << test;
    CloseHandle(started.process);
  }
}

// Each switch in its own process, so that a later test's result masks nothing.
TEST_F(LauncherProgram, PauseSmokeTestEndsWith0AndWithItsCodeWhenItCannotRun) {
  Started started = StartLauncher(folder.path(), L"--pause-smoke-test " + ConfigArgument());
  ASSERT_NE(started.process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(started.process), 0u);
  CloseHandle(started.process);

  // The test really runs: with a temporary folder that cannot be made it ends with its code 50.
  std::wstring file = folder / L"a-file";
  ASSERT_TRUE(testing::PutFile(file, "x"));
  wchar_t saved[1024] = {};
  GetEnvironmentVariableW(L"TMP", saved, 1024);
  SetEnvironmentVariableW(L"TMP", (file + L"\\below").c_str());
  Started blocked = StartLauncher(folder.path(), L"--pause-smoke-test " + ConfigArgument());
  SetEnvironmentVariableW(L"TMP", saved);
  ASSERT_NE(blocked.process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(blocked.process), 50u);
  CloseHandle(blocked.process);
}

// The start benchmark's probe: one line at the end of the first paint of the shown window, then
// the window closes as asked.
TEST_F(LauncherProgram, ReportsItsFirstPaintOnceWhenAskedAndCloses) {
  // The first-paint probe only exists in builds with test hooks.
  if (!build::kTestHooks) GTEST_SKIP() << "a test-hook build only";
  FILETIME before;
  GetSystemTimePreciseAsFileTime(&before);
  // The child inherits the hook variable; a capturing start returns only after the child's output
  // has closed.
  SetEnvironmentVariableW(L"LUMVIK_HOOK_FIRST_PAINT", L"close");
  Started started = StartLauncher(folder.path(), ConfigArgument(), true);
  SetEnvironmentVariableW(L"LUMVIK_HOOK_FIRST_PAINT", nullptr);
  ASSERT_NE(started.process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(started.process), 0u);
  CloseHandle(started.process);

  long long wall = 0, sinceCreation = 0;
  int consumed = 0;
  // The output must be exactly "FIRSTPAINT\t<wall>\t<since>\n"; %n counts the characters consumed,
  // so anything after the line fails the next check.
  ASSERT_EQ(std::sscanf(started.output.c_str(), "FIRSTPAINT\t%lld\t%lld\n%n", &wall, &sinceCreation, &consumed), 2)
      << started.output;
  EXPECT_EQ(static_cast<size_t>(consumed), started.output.size()) << started.output;  // one line alone
  // FILETIME counts 100-ns steps from 1601: dividing by 10 gives microseconds, and subtracting the
  // 1601-to-1970 gap in microseconds gives Unix-epoch time, the unit wall is compared in.
  long long startedAt =
      static_cast<long long>((static_cast<ULONGLONG>(before.dwHighDateTime) << 32 | before.dwLowDateTime) / 10) -
      11644473600000000LL;
  // The paint must fall between the test's start and one minute later, and the time since creation
  // cannot exceed the time elapsed since before.
  EXPECT_GE(wall, startedAt);
  EXPECT_LT(wall, startedAt + kWaitMs * 1000LL);
  EXPECT_GT(sinceCreation, 0);
  EXPECT_LE(sinceCreation, wall - startedAt);
}

}  // namespace
}  // namespace lumvik::launcher
