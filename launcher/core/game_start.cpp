/*
 * Starts the game client. It resolves the configured folder to a root, takes the install lock,
 * refuses while a game update is pending or the install is invalid, and builds a quoted command
 * line with optional login arguments held in SecretText. The executable is started with the client
 * work folder as its current folder. The lock is a local UniqueFile, so it is released on every
 * return, after the process call. Both handles of the new process are closed at once.
 */
#include "launcher/core/game_start.h"

#include <windows.h>

#include "common/handles.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/client_layout.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/secret_text.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

// The command line: the application in double quotes and, with an account, its login
// arguments. Everything that holds the password is a SecretText, wiped when it goes.
bool BuildCommandLine(const std::wstring& application, const SavedAccount* account, SecretText& commandLine,
                      std::wstring& error) {
  // Capacity is the path plus two quotes plus the argument capacity. For example, a 30-character
  // path reserves 32 plus kLaunchArgumentsCapacity.
  commandLine = SecretText(application.size() + 2 + kLaunchArgumentsCapacity);
  commandLine.Append(L'"');
  commandLine.Append(application);
  commandLine.Append(L'"');
  // Without an account the command line is only the quoted path.
  if (account == nullptr) return true;
  SecretText arguments(kLaunchArgumentsCapacity);
  if (!AccountLaunchArguments(*account, arguments)) {
    error = L"Invalid saved account parameters.";
    return false;
  }
  commandLine.Append(arguments.view());
  // The separate argument buffer is wiped as soon as its text has been copied.
  arguments.Clear();
  return true;
}

}  // namespace

bool LaunchGame(const LauncherSettings& settings, const SavedAccount* account, std::wstring& error) {
  error.clear();
  std::wstring root;
  if (!ValidateClientFolder(settings.root, root, error)) return false;
  UniqueFile lock;  // released when this returns, on every path
  // The lock is taken before the pending-update and install checks, so every check runs while the
  // lock is held. The checks stop at the first failure.
  if (!AcquireInstallLock(root, lock, error) || !CheckNoPendingGameUpdate(root, error) ||
      !ValidateInstallation(settings, error)) {
    return false;
  }
  const std::wstring application = JoinPath(root, ClientExecutable(settings.architecture));
  const std::wstring workFolder = JoinPath(root, kClientWorkFolder);
  SecretText commandLine;
  if (!BuildCommandLine(application, account, commandLine, error)) return false;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Handles are not inherited. The command line goes in as a writable buffer, which CreateProcessW
  // requires.
  BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                workFolder.c_str(), &startup, &process);
  // The error code is captured before the command line is wiped.
  DWORD code = started ? ERROR_SUCCESS : GetLastError();
  commandLine.Clear();
  if (!started) {
    error = FormatWin32Error(L"Iniciar Gloam Reaches", code);
    return false;
  }
  // The launcher keeps no handle to the game.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace lumvik::launcher
