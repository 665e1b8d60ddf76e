// Plays the player's part in the launcher update suite: finds the launcher's window or its
// update dialog from outside, as a player sees them, and presses the dialog's buttons.
//   launcher_ui_helper answer <yes text> <timeout ms> [no]   press "yes" (or "no") on the update
//                                                       dialog whose yes button reads <yes text>
//   launcher_ui_helper window <timeout ms> <pid>        wait for that process's launcher window
//                                                       to be shown
//   launcher_ui_helper close <pid> <timeout ms>         close that launcher's window and wait
//                                                       for the process to end
//   launcher_ui_helper closeall <folder> <timeout ms>    close every launcher window of a program
//                                                       in that folder and wait for them to end
//   launcher_ui_helper exitcode <image path> <timeout ms>  wait for a process of that program
//                                                       file to run and end (the applier that
//                                                       the launcher starts has no other witness)
//   launcher_ui_helper boxes <folder> <count> <timeout ms>  dismiss that many message boxes of
//                                                       programs in that folder, one by one
// Prints one line ("answered <µs since 1970>", "window <pid> <image path>", "closed",
// "exit <code>"; "box <text>" for each box) and exits 0, or prints "timeout <what>" and exits 1.
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/window_driving.h"

namespace {

constexpr int kDialogYes = 1001;
constexpr int kDialogNo = 1002;

using lumvik::driving::Say;
using lumvik::driving::Utf8;
using lumvik::driving::WaitFor;

long long WallMicros() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const auto ticks = static_cast<long long>(static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
  return ticks / 10 - 11644473600000000LL;
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                           &ignored)) {
    return {};
  }
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

struct Search {
  const wchar_t* className;
  DWORD pid;  // 0: any process
  HWND found;
};

// Top-level windows of a class that are shown (the style bit: the window may be covered).
BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != search->className) return TRUE;
  if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) == 0) return TRUE;
  if (search->pid != 0 && ProcessOf(window) != search->pid) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindShown(const wchar_t* className, DWORD pid = 0) {
  Search search{className, pid, nullptr};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Answer(const std::wstring& yesText, DWORD timeout, bool no) {
  HWND yes = nullptr;
  const bool seen = WaitFor([&] {
    HWND dialog = FindShown(L"LumvikUpdateDialog");
    yes = dialog != nullptr ? GetDlgItem(dialog, kDialogYes) : nullptr;
    return yes != nullptr && WindowText(yes) == yesText;
  }, timeout);
  if (!seen) {
    Say("timeout dialog " + Utf8(yesText));
    return 1;
  }
  const long long at = WallMicros();
  HWND dialog = GetParent(yes);
  const int id = no ? kDialogNo : kDialogYes;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  Say("answered " + std::to_string(at));
  return 0;
}

std::wstring ImagePath(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return L"?";
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = MAX_PATH * 4;
  std::wstring out = QueryFullProcessImageNameW(process, 0, path, &size) ? std::wstring(path, size) : L"?";
  CloseHandle(process);
  return out;
}

int Window(DWORD timeout, DWORD pid) {
  HWND window = nullptr;
  if (!WaitFor([&] { return (window = FindShown(L"LumvikGRNativeWindow", pid)) != nullptr; }, timeout)) {
    Say("timeout window");
    return 1;
  }
  Say("window " + std::to_string(pid) + " " + Utf8(ImagePath(pid)));
  return 0;
}

// The launcher window of one process, shown or not.
BOOL CALLBACK VisitOwn(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != search->className || ProcessOf(window) != search->pid) return TRUE;
  search->found = window;
  return FALSE;
}

int Close(DWORD pid, DWORD timeout) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    Say("closed");
    return 0;
  }
  Search search{L"LumvikGRNativeWindow", pid, nullptr};
  EnumWindows(VisitOwn, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {  // no launcher (any more): the id may be another program's now
    CloseHandle(process);
    Say("closed");
    return 0;
  }
  PostMessageW(search.found, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process, timeout) == WAIT_OBJECT_0;
  CloseHandle(process);
  Say(ended ? "closed" : "timeout close");
  return ended ? 0 : 1;
}

std::wstring ImagePath(DWORD pid);

// A running process whose image is this file (full path, any letter case): other suites of the
// same prefix run programs of the same name.
struct FolderWindows {
  std::wstring prefix;  // "<folder>\\"
  std::vector<DWORD> pids;
};

BOOL CALLBACK VisitFolder(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<FolderWindows*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != L"LumvikGRNativeWindow") return TRUE;
  const DWORD pid = ProcessOf(window);
  const std::wstring image = ImagePath(pid);
  if (image.size() > search->prefix.size() &&
      _wcsnicmp(image.c_str(), search->prefix.c_str(), search->prefix.size()) == 0) {
    search->pids.push_back(pid);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

int CloseAll(const std::wstring& folder, DWORD timeout) {
  FolderWindows search{folder + L"\\", {}};
  EnumWindows(VisitFolder, reinterpret_cast<LPARAM>(&search));
  bool all = true;
  for (DWORD pid : search.pids) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) continue;
    all = WaitForSingleObject(process, timeout) == WAIT_OBJECT_0 && all;
    CloseHandle(process);
  }
  Say(all ? "closed " + std::to_string(search.pids.size()) : "timeout close");
  return all ? 0 : 1;
}

DWORD FindProcess(const std::wstring& image) {
  const std::wstring name = image.substr(image.find_last_of(L'\\') + 1);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD pid = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && pid == 0; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name.c_str()) == 0 && _wcsicmp(ImagePath(entry.th32ProcessID).c_str(), image.c_str()) == 0) {
      pid = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return pid;
}

// A shown message box of a program whose image lies in the folder ("<folder>\\"), or null.
struct FolderBox {
  std::wstring prefix;
  HWND found;
};

BOOL CALLBACK VisitBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<FolderBox*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != L"#32770" || (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) == 0) return TRUE;
  const std::wstring image = ImagePath(ProcessOf(window));
  if (image.size() <= search->prefix.size() ||
      _wcsnicmp(image.c_str(), search->prefix.c_str(), search->prefix.size()) != 0) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

int DismissBoxes(const std::wstring& folder, unsigned long count, DWORD timeout) {
  const ULONGLONG end = GetTickCount64() + timeout;
  for (unsigned long i = 0; i < count; ++i) {
    FolderBox search{folder + L"\\", nullptr};
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
    if (!WaitFor([&] {
          search.found = nullptr;
          EnumWindows(VisitBox, reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        }, left)) {
      Say("timeout boxes " + std::to_string(i));
      return 1;
    }
    wchar_t text[1024] = {};
    GetDlgItemTextW(search.found, 0xFFFF, text, 1024);
    Say("box " + Utf8(text));
    HWND box = search.found;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Gone before the next is looked for, so that one box is never counted twice.
    WaitFor([&] { return !IsWindow(box); }, 10000);
  }
  return 0;
}

int ExitCode(const std::wstring& name, DWORD timeout) {
  const ULONGLONG end = GetTickCount64() + timeout;
  HANDLE process = nullptr;
  if (!WaitFor([&] {
        const DWORD pid = FindProcess(name);
        if (pid != 0) process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        return process != nullptr;
      }, timeout)) {
    Say("timeout start " + Utf8(name));
    return 1;
  }
  const ULONGLONG now = GetTickCount64();
  const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, left) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (!ended) {
    Say("timeout end " + Utf8(name));
    return 1;
  }
  Say("exit " + std::to_string(code));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"answer" && (argc == 4 || (argc == 5 && std::wstring(argv[4]) == L"no"))) {
    return Answer(argv[2], std::wcstoul(argv[3], nullptr, 10), argc == 5);
  }
  if (command == L"closeall" && argc == 4) return CloseAll(argv[2], std::wcstoul(argv[3], nullptr, 10));
  if (command == L"boxes" && argc == 5) {
    return DismissBoxes(argv[2], std::wcstoul(argv[3], nullptr, 10), std::wcstoul(argv[4], nullptr, 10));
  }
  if (command == L"exitcode" && argc == 4) return ExitCode(argv[2], std::wcstoul(argv[3], nullptr, 10));
  if (command == L"window" && argc == 4) return Window(std::wcstoul(argv[2], nullptr, 10), std::wcstoul(argv[3], nullptr, 10));
  if (command == L"close" && argc == 4) return Close(std::wcstoul(argv[2], nullptr, 10), std::wcstoul(argv[3], nullptr, 10));
  Say("usage: launcher_ui_helper answer <yes text> <ms> [no] | window <ms> <pid> | close <pid> <ms> |"
      " closeall <folder> <ms> | exitcode <program> <ms> | boxes <folder> <count> <ms>");
  return 2;
}
