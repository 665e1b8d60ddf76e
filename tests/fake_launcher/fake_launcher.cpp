// A stand-in for the launcher in the self-update hand-off. It does what the real launcher does at
// start-up and after a hand-off, and nothing more: the self-update token check against the
// journal's bytes, the rescue start, the single-instance mutex, the wait for the hand-off file as
// the old launcher, and the ready marker as the new one. Misbehaviour comes on request:
//   LUMVIK_FAKE_TOKENED (a launcher whose token was kept):
//     confirm (default) | wrong-version | no-marker | exit-before | exit-after
//   --fake-wait-handoff <cache folder>: end once "handoff.ready" names this process;
//   --fake-never-close: ... but never end.
//   LUMVIK_FAKE_LIFETIME_MS: how long a launcher window "stays open" (default 60000).
//   LUMVIK_FAKE_MUTEX_SUFFIX: appended to the single-instance mutex name.
//   LUMVIK_FAKE_MARKER_MS: the marker delay before the time scale (default 2000).
//   LUMVIK_FAKE_MARKER_GATE: a file name beside the log; the marker (or the exit-before end) waits
//     until it exists.
// Helper roles of the same program (no launcher behaviour):
//   --fake-hold <path>: keep the file open (read, shared for reading) for the lifetime, or with
//     LUMVIK_FAKE_HOLD_AFTER "<pid>:<ms>" until that many milliseconds after that process ended;
//   --fake-dismiss-box: wait for the "Lumvik Launcher" message box, log its text, press OK.
//   LUMVIK_HOOK_TIME_SCALE: the factor on the 2 s marker delay (the self-updater's own reader).
// Every start appends one line to fake-launcher.log beside the configuration (or in its folder),
// and every end that is not a kill an "end" line. A file "fake-stop" there ends every fake of that
// folder within 50 ms (tests stop their launchers so, never by a process id that may be reused).
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/test_hooks.h"

#ifndef FAKE_LAUNCHER_VERSION
#error "FAKE_LAUNCHER_VERSION must name the built-in version"
#endif

namespace {

using lumvik::hooks::ReadTimeScale;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[512];
  DWORD n = GetEnvironmentVariableW(name, buf, 512);
  return (n > 0 && n < 512) ? std::wstring(buf, n) : std::wstring();
}

std::wstring Folder(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/");
  return p == std::wstring::npos ? L"." : path.substr(0, p);
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += static_cast<char>(c & 0xFF);  // low byte, as the launcher writes it
  return s;
}

std::string Utf8(const std::wstring& w) {
  std::string s(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr),
                '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), static_cast<int>(s.size()),
                      nullptr, nullptr);
  return s;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring stopFile, logFile;

// Sleeps; true when asked to stop meanwhile.
bool Pause(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    if (Exists(stopFile)) return true;
    ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    Sleep(static_cast<DWORD>(end - now < 50 ? end - now : 50));
  }
}

void AppendLog(const std::wstring& logPath, const std::string& line) {
  // A line the tests wait for must not be lost to a moment in which the log cannot be opened.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 200 && h == INVALID_HANDLE_VALUE; ++attempt) {
    if (attempt > 0) Sleep(10);
    h = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD wrote = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  CloseHandle(h);
}

// The launcher's check: 32 lower-case hex digits, and the journal (text mode, at most 131,072
// characters) holds "token":"<token>" and "phase":"testing" with nothing around the colons.
bool TokenKept(const std::wstring& token, const std::wstring& journalPath) {
  if (token.size() != 32) return false;
  for (wchar_t c : token) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  std::string text;
  HANDLE h = CreateFileW(journalPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    char buf[65536];
    DWORD got = 0;
    while (text.size() <= 131072 * 2 && ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) {
      text.append(buf, got);
    }
    CloseHandle(h);
  }
  std::string lf;  // text mode: CR LF reads as LF
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  if (lf.size() > 131072) return false;
  return lf.find("\"token\":\"" + Narrow(token) + "\"") != std::string::npos &&
         lf.find("\"phase\":\"testing\"") != std::string::npos;
}

std::string FirstLine(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  char buf[256];
  DWORD got = 0;
  BOOL ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  if (!ok) return {};
  std::string s(buf, got);
  return s.substr(0, s.find('\n'));
}

bool StartRescue(const std::wstring& dir, const std::wstring& config) {
  std::wstring app = dir + L"\\LumvikGRLauncherRecovery.exe";
  std::wstring cmd = L"\"" + app + L"\" --mode rescue --root \"" + dir + L"\" --parent " +
                     std::to_wstring(GetCurrentProcessId()) + L" --config \"" + config + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                      &si, &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool WriteMarker(const std::wstring& dir, const std::wstring& token, const std::string& version) {
  for (const wchar_t* name : {L"LumvikGRUpdateWorker.exe", L"LumvikPckTool.exe", L"LumvikGRSelfUpdate.exe",
                              L"LumvikGRLauncherRecovery.exe"}) {
    if (!Exists(dir + L"\\" + name)) return false;
  }
  std::wstring path = dir + L"\\.lumvik-launcher-update\\ready-" + token;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string text = version + "|" + std::to_string(GetCurrentProcessId()) + "|" + Narrow(token);
  DWORD wrote = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  FlushFileBuffers(h);
  CloseHandle(h);
  return true;
}

struct Options {
  std::vector<std::wstring> arguments;  // all but the program, for the start line
  std::wstring token, config, handoffCache, hold;
  bool printVersion = false, neverClose = false, haveToken = false, dismissBox = false;
};

Options ParseOptions() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Options o;
  for (int i = 1; i < argc; ++i) o.arguments.push_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--print-version") {
      o.printVersion = true;
      return o;
    }
    if (a == L"--self-update-token" && i + 1 < argc) {
      o.token = argv[++i];
      o.haveToken = true;
    } else if (a == L"--config" && i + 1 < argc) {
      o.config = argv[++i];
    } else if (a == L"--fake-wait-handoff" && i + 1 < argc) {
      o.handoffCache = argv[++i];
    } else if (a == L"--fake-hold" && i + 1 < argc) {
      o.hold = argv[++i];
    } else if (a == L"--fake-dismiss-box") {
      o.dismissBox = true;
    } else if (a == L"--fake-never-close") {
      o.neverClose = true;
    }
  }
  return o;
}

// Where this start lives and logs, and what it says of itself.
struct Setting {
  std::wstring dir, journal, logDir, logPath;
  std::string version, pid;
  DWORD lifetime;
};

Setting SettingOf(const Options& o) {
  wchar_t module[32768];
  DWORD n = GetModuleFileNameW(nullptr, module, 32768);
  Setting s;
  s.dir = Folder(std::wstring(module, n));
  s.journal = s.dir + L"\\.lumvik-launcher-update\\journal.json";
  s.logDir = o.config.empty() ? s.dir : Folder(o.config);
  s.logPath = s.logDir + L"\\fake-launcher.log";
  s.version = FAKE_LAUNCHER_VERSION;
  s.pid = std::to_string(GetCurrentProcessId());
  std::wstring lifetimeText = Env(L"LUMVIK_FAKE_LIFETIME_MS");
  s.lifetime = lifetimeText.empty() ? 60000 : static_cast<DWORD>(wcstoul(lifetimeText.c_str(), nullptr, 10));
  return s;
}

int HoldFile(const Setting& s, const std::wstring& hold) {
  HANDLE h = CreateFileW(hold.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  AppendLog(s.logPath, std::string(h == INVALID_HANDLE_VALUE ? "hold-failed " : "holding ") + s.pid);
  // A process of the launcher that outlives it for a moment: held until a while after its end.
  std::wstring after = Env(L"LUMVIK_FAKE_HOLD_AFTER");
  size_t colon = after.find(L':');
  if (colon == std::wstring::npos) {
    Pause(s.lifetime);
    return 0;
  }
  HANDLE owner = OpenProcess(SYNCHRONIZE, FALSE, wcstoul(after.c_str(), nullptr, 10));
  if (owner) {
    WaitForSingleObject(owner, s.lifetime);
    CloseHandle(owner);
  }
  if (Pause(wcstoul(after.c_str() + colon + 1, nullptr, 10))) return 0;
  CloseHandle(h);
  AppendLog(s.logPath, "released " + s.pid);
  return 0;
}

int DismissBox(const Setting& s) {
  ULONGLONG end = GetTickCount64() + s.lifetime;
  while (GetTickCount64() < end) {
    HWND box = FindWindowW(L"#32770", L"Lumvik Launcher");
    if (box) {
      wchar_t text[4096] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 4096);
      std::string utf8 = Utf8(text);
      for (char& c : utf8) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      AppendLog(s.logPath, "box " + utf8);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(50);
  }
  return 1;
}

int WaitForHandoff(const Setting& s, const Options& o) {
  std::wstring file = o.handoffCache + L"\\handoff.ready";
  ULONGLONG end = GetTickCount64() + s.lifetime;
  while (GetTickCount64() < end) {
    if (FirstLine(file) == s.pid) {
      AppendLog(s.logPath, "handoff-seen " + s.version + " " + s.pid);
      if (!o.neverClose) return 0;
    }
    if (Pause(100)) return 0;
  }
  return 0;
}

// A launcher whose token was kept: the ready marker, or the misbehaviour asked for.
int ConfirmAsNewLauncher(const Setting& s, const Options& o) {
  std::wstring mode = Env(L"LUMVIK_FAKE_TOKENED");
  // A test that must act while the applier waits for the marker holds it back with a gate file.
  std::wstring gate = Env(L"LUMVIK_FAKE_MARKER_GATE");
  auto waitForGate = [&] {
    ULONGLONG end = GetTickCount64() + s.lifetime;
    while (!gate.empty() && !Exists(s.logDir + L"\\" + gate) && GetTickCount64() < end) {
      if (Pause(50)) return false;
    }
    return true;
  };
  if (mode == L"exit-before") {
    if (!waitForGate()) return 0;
    AppendLog(s.logPath, "exit-before " + s.version + " " + s.pid);
    return 0;
  }
  std::wstring delay = Env(L"LUMVIK_FAKE_MARKER_MS");
  if (Pause(static_cast<DWORD>((delay.empty() ? 2000 : wcstoul(delay.c_str(), nullptr, 10)) * ReadTimeScale()))) return 0;
  if (!waitForGate()) return 0;
  if (mode != L"no-marker") {
    bool wrote = WriteMarker(s.dir, o.token, mode == L"wrong-version" ? std::string("9.9.9.9") : s.version);
    AppendLog(s.logPath, std::string(wrote ? "marker " : "marker-failed ") + s.version + " " + s.pid);
    // Ends halfway through the applier's 2 s of survival: a second for its 100 ms poll to see
    // the marker first, a second before the survival wait is over.
    if (mode == L"exit-after") {
      Pause(static_cast<DWORD>(1000 * ReadTimeScale()));
      return 0;
    }
  }
  Pause(s.lifetime);
  return 0;
}

}  // namespace

int Run() {
  const Options o = ParseOptions();
  if (o.printVersion) {
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), FAKE_LAUNCHER_VERSION, sizeof(FAKE_LAUNCHER_VERSION) - 1, &wrote,
              nullptr);
    return 0;
  }
  const Setting s = SettingOf(o);
  stopFile = s.logDir + L"\\fake-stop";
  logFile = s.logPath;
  if (!o.hold.empty()) return HoldFile(s, o.hold);
  if (o.dismissBox) return DismissBox(s);

  bool kept = o.haveToken && TokenKept(o.token, s.journal);
  std::string args;
  for (const std::wstring& a : o.arguments) args += " " + Utf8(a);  // the log is UTF-8 text
  AppendLog(s.logPath, "start " + s.version + " " + s.pid + " kept=" + (kept ? "1" : "0") + args);

  if (!kept && Exists(s.journal)) {
    AppendLog(s.logPath,
              std::string("rescue ") + s.version + " " + s.pid + (StartRescue(s.dir, o.config) ? " started" : " failed"));
    return 0;
  }
  // Suites that run side by side give each launcher folder its own instance name.
  std::wstring mutexName = L"Local\\LumvikGRNativeLauncher-v02" + Env(L"LUMVIK_FAKE_MUTEX_SUFFIX");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    AppendLog(s.logPath, "second-instance " + s.version + " " + s.pid);
    return 0;
  }
  if (!o.handoffCache.empty()) return WaitForHandoff(s, o);
  if (kept) return ConfirmAsNewLauncher(s, o);
  Pause(s.lifetime);
  return 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int code = Run();
  if (!logFile.empty()) AppendLog(logFile, "end " + std::to_string(GetCurrentProcessId()));
  return code;
}
