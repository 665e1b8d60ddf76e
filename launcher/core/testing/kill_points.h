// Crash-safety tests of the launcher's file writes: a helper program does one save and is
// ended by the file-call seam (test_hooks_core.h) just before its file call k, for k = 1, 2, ... until
// a run completes; after each run the test checks what the disk holds.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace lumvik::launcher::testing {

struct KillPointRun {
  bool started = false;
  bool killed = false;  // ended by the seam before its file call
  DWORD exitCode = 0;
};

// Runs "<program> <arguments>" (arguments already quoted) with the file-call seam told
// `fault` (a fault plan such as "kill-before:N" or "fail:N:code"; empty: none) and waits for it.
KillPointRun RunWithFileFault(const std::wstring& program, const std::wstring& arguments,
                              const std::wstring& fault);
// The same with its file call killAt cut short (0: none).
KillPointRun RunKilledAtFileCall(const std::wstring& program, const std::wstring& arguments,
                                 unsigned killAt);

// Runs the program killed at every file call in turn, calling afterRun(k, run) after each,
// until a run completes without being killed. Returns the number of file calls the complete
// run made (the number of kill points), or 0 when the program never completed within limit.
unsigned ForEachKillPoint(const std::wstring& program, const std::wstring& arguments,
                          const std::function<void(unsigned, const KillPointRun&)>& afterRun,
                          unsigned limit = 200);

// A program built beside the running test program.
std::wstring SiblingProgram(const std::wstring& fileName);

// Test file helpers: whole-file bytes ("" and false when missing), and the names in a folder.
bool ReadBytes(const std::wstring& path, std::string& bytes);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::wstring FolderListing(const std::wstring& folder);  // sorted names, one per line
void RemoveTree(const std::wstring& path);

}  // namespace lumvik::launcher::testing
