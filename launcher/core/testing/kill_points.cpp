/*
 * Runs the crash-safety helper programs as child processes, handing the file-call seam a fault
 * plan through an environment variable, and reports how each run ended. ForEachKillPoint calls
 * RunKilledAtFileCall for k = 1, 2, ..., which builds the plan for RunWithFileFault. The file
 * helpers let tests look at the disk after each run.
 */
#include "launcher/core/testing/kill_points.h"

#include <algorithm>
#include <vector>

#include "common/child_process.h"
#include "common/handles.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/test_hooks_core.h"

namespace lumvik::launcher::testing {

namespace {
constexpr wchar_t kFileFaultVariable[] = L"LUMVIK_HOOK_LAUNCHER_FILE_FAULT";
}  // namespace

KillPointRun RunKilledAtFileCall(const std::wstring& program, const std::wstring& arguments,
                                 unsigned killAt) {
  // killAt 3 gives the plan "kill-before:3". 0 gives an empty plan, so the variable is removed and
  // the child runs whole.
  return RunWithFileFault(program, arguments, killAt == 0 ? L"" : L"kill-before:" + std::to_wstring(killAt));
}

KillPointRun RunWithFileFault(const std::wstring& program, const std::wstring& arguments,
                              const std::wstring& fault) {
  KillPointRun run;
  // A null environment block makes the child inherit this process's environment, so the plan
  // reaches the child this way; an empty fault removes the variable instead.
  SetEnvironmentVariableW(kFileFaultVariable, fault.empty() ? nullptr : fault.c_str());
  std::wstring commandLine = QuoteArgument(program) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // Cleared whether or not the start worked, so no later child inherits this plan.
  SetEnvironmentVariableW(kFileFaultVariable, nullptr);
  if (!created) return run;
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  run.started = true;
  WaitForSingleObject(processHandle.get(), 60000);
  GetExitCodeProcess(processHandle.get(), &run.exitCode);
  // killed holds only for the seam's kill code; a helper's own exit codes 0, 1 and 2 leave it
  // false.
  run.killed = run.exitCode == kKilledAtFileCallExitCode;
  return run;
}

unsigned ForEachKillPoint(const std::wstring& program, const std::wstring& arguments,
                          const std::function<void(unsigned, const KillPointRun&)>& afterRun,
                          unsigned limit) {
  // For example, a save making four file calls is killed at k = 1 to 4, run 5 completes, and 4 is
  // returned; a run that failed to start returns 0 at once.
  for (unsigned k = 1; k <= limit; ++k) {
    const KillPointRun run = RunKilledAtFileCall(program, arguments, k);
    afterRun(k, run);
    if (!run.started) return 0;
    if (!run.killed) return k - 1;
  }
  return 0;
}

std::wstring SiblingProgram(const std::wstring& fileName) {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return JoinPath(ParentFolder(self), fileName);
}

bool ReadBytes(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  // Shares read, write and delete, so a file still held open elsewhere can be read.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  return true;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  if (file && !bytes.empty()) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring FolderListing(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search.get(), &found));
  }
  // Sorted so a listing compares equal whatever order the search returned the names in; a missing
  // folder gives "".
  std::sort(names.begin(), names.end());
  std::wstring out;
  for (const auto& name : names) out += name + L"\n";
  return out;
}

void RemoveTree(const std::wstring& path) { lumvik::testing::RemoveTree(WideToUtf8(path)); }

}  // namespace lumvik::launcher::testing
