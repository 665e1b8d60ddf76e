// One hidden child at a time, its output kept by a reader thread, polled from the UI thread:
// the worker's background check and the self-updater's runs go through this.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/handles.h"

namespace lumvik::launcher {

// The exit code with which the launcher itself ends a child (ERROR_CANCELLED).
inline constexpr DWORD kStoppedExitCode = ERROR_CANCELLED;
// Output bytes a runner keeps: the last ones, so a run's final line survives.
inline constexpr std::size_t kRunnerOutputLimit = 65536;

class ProcessRunner {
 public:
  ProcessRunner() = default;
  ~ProcessRunner();
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  // Starts the child suspended in a kill-on-close job, then lets it run. False (and no child
  // left running) on any failure, and while an earlier run was not yet collected.
  bool Start(const std::wstring& application, std::wstring commandLine,
             const std::wstring& workingFolder, const std::wstring& tag);
  // Ends the job with exit code 1223 (the child and whatever it started), joins the reader
  // thread and forgets the handles. Output, exit code and tag keep the last run's values.
  // Never call it on the reader thread.
  void Stop();

  // Readable by the poller once done is true (after joining readerThread); under outputLock
  // while the run goes.
  UniqueHandle job;
  UniqueHandle process;
  std::thread readerThread;
  std::atomic<bool> done{false};
  std::string output;
  std::mutex outputLock;
  std::uint32_t exitCode = 1;
  std::wstring tag;

 private:
  void ReadOutput(HANDLE readEnd);
};

// A finished run's results, collected on the UI thread.
struct RunnerResult {
  std::string output;
  std::uint32_t exitCode = 1;
  std::wstring tag;
};
// When the runner is done: joins the reader, copies the results and stops the runner.
bool CollectFinishedRun(ProcessRunner& runner, RunnerResult& result);

// Appends a chunk and trims the front so at most limit bytes remain.
void AppendBounded(std::string& output, std::string_view chunk, std::size_t limit);

extern ProcessRunner gameCheckRunner;
extern ProcessRunner selfUpdateRunner;

}  // namespace lumvik::launcher
