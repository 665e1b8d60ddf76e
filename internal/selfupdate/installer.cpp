#include "internal/selfupdate/installer.h"

#include <windows.h>

#include <mutex>
#include <thread>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/text.h"
#include "internal/selfupdate/deadline.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

namespace {

// Keeps the newest bytes only, so a chatty installer costs a bounded buffer.
class TailBuffer {
 public:
  void Append(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mu_);
    data_.append(data, size);
    if (data_.size() > 2 * kInstallerOutputLimit) data_.erase(0, data_.size() - kInstallerOutputLimit);
  }
  std::string Take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (data_.size() > kInstallerOutputLimit) data_.erase(0, data_.size() - kInstallerOutputLimit);
    return data_;
  }

 private:
  std::mutex mu_;
  std::string data_;
};

UniqueHandle killOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    job.reset();
  }
  return job;
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

InstallerRun RunHidden(const Context& ctx, const std::string& program,
                       const std::vector<std::string>& arguments) {
  InstallerRun run;
  std::wstring commandLine = QuoteArgument(Utf8ToWide(program));
  for (const std::string& a : arguments) commandLine += L" " + QuoteArgument(Utf8ToWide(a));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    run.error = Error::System(GetLastError());
    return run;
  }
  UniqueHandle reader(readEnd), writer(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
  UniqueHandle job = killOnCloseJob();
  if (!job) {
    run.error = Error::System(GetLastError());
    return run;
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get();
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  Hidden::Apply(si);
  PROCESS_INFORMATION pi{};
  std::wstring exe = Win32Path(program);
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      Hidden::kCreationFlags | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    run.error = Error::System(GetLastError(), "start", program);
    return run;
  }
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    run.error = Error::System(GetLastError(), "job", program);
    TerminateProcess(process.get(), 1);
    return run;
  }
  ResumeThread(thread.get());
  writer.reset();  // only the child (and what it starts) holds the write end now
  nul.reset();

  TailBuffer tail;
  std::thread pump([&tail, h = reader.get()] {
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) tail.Append(buffer, got);
  });

  HANDLE waits[2] = {process.get(), ctx.DoneEvent()};
  DWORD count = waits[1] ? 2 : 1;
  DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
  if (r != WAIT_OBJECT_0) {
    TerminateJobObject(job.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    run.error = ExplainCancel(ctx, Errorf("installer killed: %w", ctx.Err() ? ctx.Err() : Error::System(GetLastError())));
  } else {
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    if (code != 0) run.error = Errorf("exit status %d", code);
  }
  // Whatever the installer left running ends here, and with it the last writer of the pipe.
  job.reset();
  pump.join();
  run.output = tail.Take();
  return run;
}

}  // namespace lumvik::selfupdate
