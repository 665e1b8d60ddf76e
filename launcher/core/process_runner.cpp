/*
 * Start launches a hidden child, and a reader thread appends its output under outputLock, then
 * records the exit code and sets done. The UI thread polls CollectFinishedRun, which joins the
 * reader, copies the results and calls Stop to release the handles. Stop ends the whole job, so
 * anything the child started ends too.
 */
#include "launcher/core/process_runner.h"

#include "common/child_process.h"

namespace lumvik::launcher {

ProcessRunner gameCheckRunner;
ProcessRunner selfUpdateRunner;

void AppendBounded(std::string& output, std::string_view chunk, std::size_t limit) {
  output.append(chunk);
  // Drops the oldest bytes first, so the end of the output survives.
  if (output.size() > limit) output.erase(0, output.size() - limit);
}

ProcessRunner::~ProcessRunner() { Stop(); }

bool ProcessRunner::Start(const std::wstring& application, std::wstring commandLine,
                          const std::wstring& workingFolder, const std::wstring& runTag) {
  if (process) return false;
  if (readerThread.joinable()) readerThread.join();  // a run collected without Stop
  StartedChild child = StartHiddenChild({application, commandLine, workingFolder});
  commandLine.clear();
  if (!child.ok()) {
    Stop();
    return false;
  }
  job = std::move(child.job);
  process = std::move(child.process);
  tag = runTag;
  {
    std::lock_guard<std::mutex> lock(outputLock);
    output.clear();
  }
  // Reset before the reader starts, so a run whose exit code cannot be read reports 1.
  exitCode = 1;
  done.store(false);
  // From here the reader thread owns the read end and closes it.
  HANDLE readEnd = child.output.release();
  try {
    readerThread = std::thread([this, readEnd] { ReadOutput(readEnd); });
  } catch (const std::system_error&) {
    CloseHandle(readEnd);
    child.thread.reset();
    Stop();  // the job ends the still suspended child
    return false;
  }
  // The child stays suspended until the reader exists, so a failed thread start leaves a child
  // that never ran.
  child.Resume();
  return true;
}

void ProcessRunner::ReadOutput(HANDLE readEnd) {
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    std::lock_guard<std::mutex> lock(outputLock);
    AppendBounded(output, std::string_view(chunk, got), kRunnerOutputLimit);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  // Read only after the process has ended, so this is its final code, including 1223 when Stop
  // ended the job.
  if (GetExitCodeProcess(process.get(), &code)) exitCode = code;
  done.exchange(true);
}

void ProcessRunner::Stop() {
  if (job) TerminateJobObject(job.get(), kStoppedExitCode);
  if (readerThread.joinable()) readerThread.join();
  process.reset();
  job.reset();
  // Cleared so that a stopped runner never looks finished to CollectFinishedRun.
  done.store(false);
}

bool CollectFinishedRun(ProcessRunner& runner, RunnerResult& result) {
  if (!runner.done.load()) return false;
  if (runner.readerThread.joinable()) runner.readerThread.join();
  // Read without the lock: once done is set and the reader is joined, nothing else writes these
  // fields.
  result.output = runner.output;
  result.exitCode = runner.exitCode;
  result.tag = runner.tag;
  runner.Stop();
  return true;
}

}  // namespace lumvik::launcher
