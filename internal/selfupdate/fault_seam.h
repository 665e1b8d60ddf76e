// The one door through which the self-updater changes the file system. Every mutating call
// (folder create, file create for writing, write, flush, move, delete, folder remove) goes
// through one of these wrappers, so a test build can count them as steps and stop the process
// at any one of them. In a build without test hooks they are the plain system calls.
//
// Test hooks (common/test_hooks.h; read once, from the environment):
//   LUMVIK_HOOK_FAULT        a fault plan, "kill-before:N", "kill-after:N", "fail:N" or "fail:N:C":
//                       at step N, end the process before or after the call, or make the call
//                       fail (with error C, else ERROR_WRITE_FAULT); the launcher's file seam
//                       takes the same plans
//   LUMVIK_HOOK_FAULT_TRACE  a file that gets one line "n op path" per step (and "- note text")
//   LUMVIK_HOOK_READ_FAULT   "<file name>:<Win32 code>": every open for reading of a file of that
//                       name fails with that code (read at each open, so a test may change it)
#pragma once

#include <windows.h>

#include <string_view>

namespace lumvik::selfupdate::seam {

BOOL CreateFolder(std::string_view path);
// CreateFileW for a file that will be written (any disposition).
HANDLE CreateForWriting(std::string_view path, DWORD access, DWORD share, DWORD disposition);
BOOL Write(HANDLE file, const void* data, DWORD size, DWORD* written, std::string_view path);
BOOL Flush(HANDLE file, std::string_view path);
BOOL Move(std::string_view source, std::string_view target, DWORD flags);
BOOL Delete(std::string_view path);
BOOL RemoveFolder(std::string_view path);

// The Win32 code with which an open for reading of this path must fail, 0 for none (always 0
// without test hooks). Reads change nothing, so this is no step.
DWORD ReadFault(std::string_view path);

// A line in the trace that is not a step: what the steps that follow mean ("journal testing").
void Note(std::string_view text);

}  // namespace lumvik::selfupdate::seam
