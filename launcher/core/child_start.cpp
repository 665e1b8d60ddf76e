/*
 * Starts a hidden child whose output and error share one pipe, then places it, still suspended,
 * inside a kill-on-close job. StartCapturedChild makes the pipe, opens NUL for input, creates the
 * process and assigns the job in that order. On a failed step it releases what it holds and
 * returns the failure kind with the system code. On success the caller owns every handle and
 * resumes the thread itself.
 */
#include "launcher/core/child_start.h"

#include <vector>

namespace lumvik::launcher {

// If the kill-on-close limit cannot be set the handle is closed, so a caller never receives a job
// without the limit.
UniqueHandle CreateKillOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    job.reset();
  }
  return job;
}

StartedChild StartCapturedChild(const std::wstring& application, const std::wstring& commandLine,
                                const std::wstring& workingFolder) {
  StartedChild child;
  // Both pipe ends and the NUL handle start inheritable; only the read end is made private below.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    child.failure = ChildStartFailure::kPipe;
    child.error = GetLastError();
    return child;
  }
  child.readEnd.reset(readEnd);
  UniqueFile write(writeEnd);
  // Keeps our read end out of the child, so the child inherits only the write end and NUL.
  if (!SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
    child.failure = ChildStartFailure::kPipe;
    child.error = GetLastError();
    child.readEnd.reset();
    return child;
  }
  UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul) {
    child.failure = ChildStartFailure::kProcess;
    child.error = GetLastError();
    child.readEnd.reset();
    return child;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = write.get();
  startup.hStdError = write.get();
  // A writable, NUL-terminated copy, because CreateProcessW takes a mutable buffer.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION info{};
  BOOL created = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                                workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                                &info);
  // Read before the resets below, which close handles and could replace the last error.
  DWORD createError = GetLastError();
  // Only the child may hold the write end: our copy would keep the pipe open for ever.
  write.reset();
  nul.reset();
  if (!created) {
    child.failure = ChildStartFailure::kProcess;
    child.error = createError;
    child.readEnd.reset();
    return child;
  }
  child.process.reset(info.hProcess);
  child.thread.reset(info.hThread);

  child.job = CreateKillOnCloseJob();
  // Assigned while the main thread is still suspended, so the child cannot start any process
  // before it is inside the job.
  if (!child.job || !AssignProcessToJobObject(child.job.get(), child.process.get())) {
    child.failure = ChildStartFailure::kJob;
    child.error = GetLastError();
    // The child never ran, since its thread was never resumed; it is ended with exit code 1 and
    // every handle is dropped.
    TerminateProcess(child.process.get(), 1);
    child.process.reset();
    child.thread.reset();
    child.readEnd.reset();
    child.job.reset();
  }
  return child;
}

}  // namespace lumvik::launcher
