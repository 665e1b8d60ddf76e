// Starting a hidden child whose standard output and error go to one pipe of ours: the common
// first half of the process runner and of the worker runs. The child is left suspended and
// already inside a kill-on-close job, so nothing it starts can escape the job.
#pragma once

#include <windows.h>

#include <string>

#include "common/handles.h"

namespace lumvik::launcher {

enum class ChildStartFailure {
  kNone,
  kPipe,     // the pipe could not be made
  kProcess,  // the null device could not be opened or the process not created
  kJob,      // the job could not be made, limited or assigned (the child was ended with 1)
};

struct StartedChild {
  ChildStartFailure failure = ChildStartFailure::kNone;
  DWORD error = 0;  // the system's code for the failed step
  UniqueHandle job;
  UniqueHandle process;
  UniqueHandle thread;  // main thread, still suspended
  UniqueFile readEnd;   // our end of the pipe, not inheritable
};

// Creates the child with CREATE_NO_WINDOW | CREATE_SUSPENDED: input from "NUL", output and
// error on the pipe's write end, which is closed here in every case. The command line is
// copied (CreateProcessW may write into its buffer).
StartedChild StartCapturedChild(const std::wstring& application, const std::wstring& commandLine,
                                const std::wstring& workingFolder);

// An unnamed job that kills its processes when its last handle closes; null on failure.
UniqueHandle CreateKillOnCloseJob();

}  // namespace lumvik::launcher
