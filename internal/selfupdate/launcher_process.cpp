#include "internal/selfupdate/launcher_process.h"

#include "common/child_process.h"
#include "common/fileinfo.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik::selfupdate {

std::wstring LauncherCommandLine(std::wstring_view exe, std::string_view token, std::string_view config) {
  std::vector<std::wstring> arguments{std::wstring(exe)};
  if (!token.empty()) arguments.insert(arguments.end(), {L"--self-update-token", Utf8ToWide(token)});
  if (!config.empty()) arguments.insert(arguments.end(), {L"--config", Utf8ToWide(config)});
  return JoinArguments(arguments, Quoting::kWhereNeeded);
}

Result<StartedLauncher> start(std::string_view root, std::string_view token, std::string_view config) {
  std::string exe = winpath::Join(root, "LumvikGRLauncher.exe");
  std::wstring wexe = Utf8ToWide(exe);
  std::wstring line = LauncherCommandLine(wexe, token, config);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));  // seam-exempt: the null device
  if (!nul) return Error::System(GetLastError(), "open", "NUL");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
  // Only the null device is handed on: a launcher that inherited our own standard handles would
  // keep the starter's pipe open for as long as it runs.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  PROCESS_INFORMATION pi{};
  std::wstring wroot = Utf8ToWide(root);
  if (!CreateProcessW(wexe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, wroot.c_str(), &si, &pi)) {
    return Error::System(GetLastError(), "start", exe);
  }
  CloseHandle(pi.hThread);
  StartedLauncher started;
  started.process.reset(pi.hProcess);
  started.pid = pi.dwProcessId;
  return started;
}

LauncherWatch::LauncherWatch(HANDLE process)
    : process_(process), slot_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // The task owns copies of both handles, so it may outlive this object.
  HANDLE self = GetCurrentProcess(), p = nullptr, e = nullptr;
  DuplicateHandle(self, process, self, &p, 0, FALSE, DUPLICATE_SAME_ACCESS);
  DuplicateHandle(self, slot_.get(), self, &e, 0, FALSE, DUPLICATE_SAME_ACCESS);
  task_ = std::thread([p, e] {
    WaitForSingleObject(p, INFINITE);
    SetEvent(e);
    CloseHandle(p);
    CloseHandle(e);
  });
}

LauncherWatch::~LauncherWatch() {
  // The mode ends only after the launcher ended or was left running on purpose; in the latter
  // case the task cannot finish, so it is let go with the process.
  if (Ended(0)) task_.join();
  else task_.detach();
}

bool LauncherWatch::Ended(DWORD timeoutMs) const {
  return WaitForSingleObject(slot_.get(), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace lumvik::selfupdate
