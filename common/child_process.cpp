/*
 * Starts a suspended, windowless child with standard input on NUL and both standard output and
 * standard error on one pipe write end. Only those two handles reach the child, because of an
 * explicit handle list. The caller receives the pipe's read end, the process and thread handles,
 * and a kill-on-close job when one could be made; it then calls Resume. Arguments are quoted for
 * the usual Windows command-line parsing, and ChildStartError turns the recorded failing step into
 * an Error.
 */
#include "common/child_process.h"

namespace lumvik {

namespace {

template <class Char>
std::basic_string<Char> Quote(std::basic_string_view<Char> text, Quoting quoting) {
  constexpr Char kBlankOrTab[] = {Char(' '), Char('\t'), Char(0)};
  const bool wrap = quoting == Quoting::kAlways || text.empty() ||
                    text.find_first_of(kBlankOrTab) != std::basic_string_view<Char>::npos;
  std::basic_string<Char> out;
  out.reserve(text.size() + 2);
  if (wrap) out += Char('"');
  std::size_t backslashes = 0;
  for (Char c : text) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    // Backslashes mean themselves unless a double quote follows: then each is doubled and one
    // more escapes the quote.
    out.append(c == Char('"') ? backslashes * 2 + 1 : backslashes, Char('\\'));
    out += c;
    backslashes = 0;
  }
  // The closing quote must not be escaped by the text's own final backslashes.
  out.append(wrap ? backslashes * 2 : backslashes, Char('\\'));
  if (wrap) out += Char('"');
  return out;
}

// Arguments are separated by single blanks.
template <class String>
String Join(const std::vector<String>& arguments, Quoting quoting) {
  String line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += typename String::value_type(' ');
    line += Quote<typename String::value_type>(arguments[i], quoting);
  }
  return line;
}

// A job that kills what it holds when its last handle closes; null (the error in GetLastError)
// when none can be made.
UniqueHandle KillOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    const DWORD error = GetLastError();
    job.reset();
    // Restores the setup error, since closing the job may change GetLastError.
    SetLastError(error);
  }
  return job;
}

// The first initialize call only reports the needed size. list_ stays null when the real call
// fails, and the caller checks for that.
class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

StartedChild Failed(ChildStep step, DWORD error) {
  StartedChild child;
  child.failedStep = step;
  child.error = error;
  return child;
}

}  // namespace

std::wstring QuoteArgument(std::wstring_view text, Quoting quoting) { return Quote(text, quoting); }
std::string QuoteArgument(std::string_view utf8, Quoting quoting) { return Quote(utf8, quoting); }

std::wstring JoinArguments(const std::vector<std::wstring>& arguments, Quoting quoting) {
  return Join(arguments, quoting);
}
std::string JoinArguments(const std::vector<std::string>& utf8Arguments, Quoting quoting) {
  return Join(utf8Arguments, quoting);
}

// ResumeThread returns (DWORD)-1 on failure; the step and error are then kept for ChildStartError.
// On success the thread handle is no longer needed.
bool StartedChild::Resume() {
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    failedStep = ChildStep::kResume;
    error = GetLastError();
    return false;
  }
  thread.reset();
  return true;
}

// Ending the job kills every process in it. Only without a job, or if that fails, is the single
// process terminated.
void StartedChild::Kill(DWORD exitCode) const {
  if (!job || !TerminateJobObject(job.get(), exitCode)) TerminateProcess(process.get(), exitCode);
}

StartedChild StartHiddenChild(const ChildCommand& command) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // Neither end is inheritable at first; only the write end is then marked, so the read end stays
  // with us.
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return Failed(ChildStep::kPipe, GetLastError());
  UniqueFile output(readEnd);
  UniqueFile childOutput(writeEnd);
  if (!SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return Failed(ChildStep::kPipe, GetLastError());
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // NUL is opened inheritable so it can appear in the child's handle list.
  UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul) return Failed(ChildStep::kNullDevice, GetLastError());

  UniqueHandle job = KillOnCloseJob();
  // Without a job the child still starts unless the command requires one.
  if (!job && command.jobRequired) return Failed(ChildStep::kJob, GetLastError());

  HANDLE inherited[] = {childOutput.get(), nul.get()};
  HANDLE jobs[] = {job.get()};
  // Room for two attributes: the handle list and, where accepted, the job list.
  AttributeList attributes(2);
  if (!attributes.get() ||
      !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return Failed(ChildStep::kAttributes, GetLastError());
  }
  // Born inside the job where the system takes a job list, so that there is no moment in which
  // our end could leave it behind; elsewhere it is put into the job while still suspended.
  const bool bornInJob =
      job && UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs,
                                       sizeof jobs, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (command.hideWindow) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = childOutput.get();
  startup.StartupInfo.hStdError = childOutput.get();
  startup.lpAttributeList = attributes.get();
  // CreateProcessW may write into its command line.
  std::vector<wchar_t> line(command.commandLine.begin(), command.commandLine.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(
      command.application.c_str(), line.data(), nullptr, nullptr, TRUE,
      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
      command.workingFolder.empty() ? nullptr : command.workingFolder.c_str(), &startup.StartupInfo,
      &info);
  // Read before the resets below, which may change the last error.
  const DWORD createError = GetLastError();
  // Only the child may hold the write end: our copy would keep the pipe open for ever.
  childOutput.reset();
  // The child holds its own NUL handle now.
  nul.reset();
  if (!created) return Failed(ChildStep::kProcess, createError);

  StartedChild child;
  child.process.reset(info.hProcess);
  child.thread.reset(info.hThread);
  // If assignment fails and a job is required, the still-suspended child is killed before it runs.
  // Otherwise the job is dropped and the child runs outside one.
  if (job && !bornInJob && !AssignProcessToJobObject(job.get(), child.process.get())) {
    if (command.jobRequired) {
      const DWORD assignError = GetLastError();
      TerminateProcess(child.process.get(), 1);
      return Failed(ChildStep::kAssign, assignError);
    }
    job.reset();
  }
  child.job = std::move(job);
  child.output = std::move(output);
  return child;
}

// Pipe, job and attribute failures carry only the system code, with no operation or program name.
Error ChildStartError(const StartedChild& child, std::string_view program) {
  switch (child.failedStep) {
    case ChildStep::kNone: return {};
    case ChildStep::kNullDevice: return Error::System(child.error, "open", "NUL");
    case ChildStep::kProcess:
    case ChildStep::kResume: return Error::System(child.error, "start", program);
    case ChildStep::kAssign: return Error::System(child.error, "job", program);
    case ChildStep::kPipe:
    case ChildStep::kJob:
    case ChildStep::kAttributes: break;
  }
  return Error::System(child.error);
}

}  // namespace lumvik
