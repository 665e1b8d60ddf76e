// A child program for the launcher core's tests: started with pipes for its standard input
// and output, so a test can wait for its first line and end it by closing its input.
#pragma once

#include <windows.h>

#include <string>

#include "common/child_process.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts "application" with the given argument text; false when it could not start.
  bool Start(const std::wstring& application, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &input_, &inherit, 0) || !CreatePipe(&output_, &outWrite, &inherit, 0)) return false;
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    std::wstring commandLine = QuoteArgument(application) + L" " + arguments;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &pi);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!ok) return false;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    return true;
  }

  // The child's output up to and including its first line end ("" when it ended first).
  std::string FirstLine() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

  // All further output until the child ends, and its exit code.
  std::string RestOfOutput() {
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    return out;
  }
  DWORD Wait() {
    DWORD code = 259;
    if (process_ != nullptr && WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_, &code);
    }
    return code;
  }

  // Closes its input (the stand-ins end on that) and waits for it.
  void Stop() {
    if (input_ != nullptr) CloseHandle(input_);
    input_ = nullptr;
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    process_ = nullptr;
    if (output_ != nullptr) CloseHandle(output_);
    output_ = nullptr;
  }

 private:
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE process_ = nullptr;
};

// A client stand-in: the sleeper fixture copied to path (its folders made) and running until
// the object goes.
class RunningClient {
 public:
  explicit RunningClient(const std::wstring& path) {
    MakeFolders(path.substr(0, path.find_last_of(L'\\')));
    started_ = CopyFileW(ClientFixture(L"x64", L"sleeper.exe").c_str(), path.c_str(), FALSE) &&
               child_.Start(path, L"") && child_.FirstLine() == "ready\n";
  }
  bool started() const { return started_; }

 private:
  ChildProcess child_;
  bool started_ = false;
};

}  // namespace lumvik::launcher::testing
