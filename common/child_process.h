// The one home of two rules every program that starts a child applies: how one argument is
// written on a command line, and how a hidden child whose output we read is started.
//
// The start: the child is created suspended and without a window, already inside a job that
// kills everything in it when the job's last handle closes, with its standard input on the null
// device and its standard output and error on one pipe whose other end is ours. Only the pipe's
// write end and the null device reach the child (PROC_THREAD_ATTRIBUTE_HANDLE_LIST); both are
// made inheritable just for the creation and closed in this process right after it, and every
// other handle made here stays non-inheritable, so a system that passes on every inheritable
// handle regardless of the list gives the child no more. Nothing the child starts can escape
// the job, and the caller lets it run (Resume) once it is ready to read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/handles.h"

namespace lumvik {

// When an argument gets its surrounding double quotes.
enum class Quoting : std::uint8_t {
  kAlways,       // every argument, the empty one included
  kWhereNeeded,  // only an empty argument and one that holds a blank or a tab
};

// The text as one command-line argument that CommandLineToArgvW and the C run-time's argument
// split both give back exactly (as any argument but the program's own, which they read by a
// rule of its own): each double quote escaped with a backslash, the backslashes right before a
// double quote or before the closing quote doubled, every other backslash as it is.
std::wstring QuoteArgument(std::wstring_view text, Quoting quoting = Quoting::kAlways);
// The same for UTF-8 text (the rule touches only ASCII bytes), giving UTF-8.
std::string QuoteArgument(std::string_view utf8, Quoting quoting = Quoting::kAlways);

// The arguments (the program's path first), each quoted so, joined by single blanks.
std::wstring JoinArguments(const std::vector<std::wstring>& arguments, Quoting quoting);
std::string JoinArguments(const std::vector<std::string>& utf8Arguments, Quoting quoting);

// What to start.
struct ChildCommand {
  std::wstring application;    // the program's path, as CreateProcessW takes it
  std::wstring commandLine;    // the whole command line, the program's path first
  std::wstring workingFolder{};  // empty: ours
  // Also STARTF_USESHOWWINDOW with SW_HIDE, for a program that would show a window itself.
  bool hideWindow = false;
  // False: when no job of its own can take the child (a system without nested jobs while our
  // own job holds us), it runs anyway, inside the job that holds us, and StartedChild::job is
  // null.
  bool jobRequired = true;
};

// The step of a start that failed; each caller puts it in its own words.
enum class ChildStep : std::uint8_t {
  kNone,
  kPipe,        // the pipe could not be made (or its write end not made inheritable)
  kNullDevice,  // "NUL" could not be opened
  kJob,         // the job could not be made or given its kill-on-close limit
  kAttributes,  // the handle (and job) list for the creation could not be built
  kProcess,     // CreateProcessW failed
  kAssign,      // the created child could not be put into the job (it was ended with exit code 1)
  kResume,      // its main thread could not be let run
};

struct StartedChild {
  ChildStep failedStep = ChildStep::kNone;
  DWORD error = 0;      // the system's code for the failed step
  UniqueHandle job;     // kill-on-close; null only as ChildCommand::jobRequired allows
  UniqueHandle process;
  UniqueHandle thread;  // the main thread, suspended until Resume
  UniqueFile output;    // our end of the pipe, not inheritable

  bool ok() const { return failedStep == ChildStep::kNone; }
  // Lets the child run and closes the thread handle; false (failedStep kResume) when the
  // thread could not be resumed, the child then still suspended in its job.
  bool Resume();
  // Ends the job with this exit code (the child and everything it started) or, without a job,
  // the child alone.
  void Kill(DWORD exitCode) const;
};

// On failure every handle is closed, no child is left and failedStep and error say why.
StartedChild StartHiddenChild(const ChildCommand& command);

// A failed start as an error value: "start <program>: <message>" for the creation and the
// resume, "job <program>: <message>" for the assignment, "open NUL: <message>" for the null
// device, the system's message alone for the pipe, the job and the attribute list.
Error ChildStartError(const StartedChild& child, std::string_view program);

}  // namespace lumvik
