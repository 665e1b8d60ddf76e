/*
 * Turns the launcher's start-up inputs into decisions. The process arguments are split and read
 * into switches, and the shared launcherPaths are filled from the module's location and the local
 * application data folder. A self-update token is kept only when it is well formed and the update
 * journal beside the launcher holds it in the testing phase, read through a bounded text-mode
 * read. A rescue launches the recovery program with a built command line and otherwise falls back
 * to a warning through the window services.
 */
#include "launcher/core/launcher_startup.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "launcher/core/child_text.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/window_services.h"

namespace lumvik::launcher {

LauncherCommandLine ParseLauncherCommandLine(const std::vector<std::wstring>& arguments) {
  LauncherCommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // A value switch consumes the next argument through ++i, so that argument is never read as a
    // switch itself; as the last argument it has no value and is ignored.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == L"--print-version") {
      line.printVersion = true;
    } else if (argument == L"--config" && hasValue) {
      line.configGiven = true;
      line.config = arguments[++i];
    } else if (argument == L"--self-update-token" && hasValue) {
      line.selfUpdateToken = arguments[++i];
    } else if (argument == L"--smoke-test") {
      line.smokeTest = true;
    } else if (argument == L"--paint-smoke-test") {
      line.paintSmokeTest = true;
    } else if (argument == L"--update-smoke-test") {
      line.updateSmokeTest = true;
    } else if (argument == L"--refine-smoke-test") {
      line.refineSmokeTest = true;
    } else if (argument == L"--pause-smoke-test") {
      line.pauseSmokeTest = true;
    }
  }
  return line;
}

std::vector<std::wstring> ProcessArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  // Index 0, the program name, is skipped; the copied strings outlive the array released by
  // LocalFree.
  for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
  LocalFree(argv);
  return arguments;
}

void InitLauncherPaths() {
  std::wstring module(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
  // A result equal to the buffer size means the path was cut off, and zero means failure; both
  // leave module empty rather than holding a truncated path.
  module.resize(length < module.size() ? length : 0);
  launcherPaths.launcherDir = ParentFolder(module);
  std::wstring localData;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known != nullptr) {
    localData = known;
  }
  // Freed whether or not the lookup succeeded; on failure localData simply stays empty.
  CoTaskMemFree(known);
  launcherPaths.configPath = JoinPath(JoinPath(localData, L"LumvikGRLauncher"), L"lumvik-launcher.ini");
  launcherPaths.contentIniPath = launcherPaths.launcherDir + L"\\content.ini";
}

bool IsWellFormedSelfUpdateToken(std::wstring_view token) {
  if (token.size() != 32) return false;
  for (wchar_t c : token) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

std::wstring LauncherUpdateJournalPath(const std::wstring& launcherDir) {
  return JoinPath(JoinPath(launcherDir, L".lumvik-launcher-update"), L"journal.json");
}

std::string ReadJournalText(const std::wstring& path) {
  std::string text;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return text;
  // Text mode by hand: a CR LF pair reads as one LF. Every character costs at most two bytes,
  // so this many bytes always give one character past the limit.
  std::string raw(2 * (kJournalTextLimit + 1) + 1, '\0');
  raw.resize(fread(raw.data(), 1, raw.size(), file));
  fclose(file);
  text.reserve(raw.size());
  // Stops once text holds kJournalTextLimit + 1 characters, one past what JournalConfirmsToken
  // accepts, so an oversized journal is rejected there instead of being cut to a length that would
  // pass.
  for (size_t i = 0; i < raw.size() && text.size() <= kJournalTextLimit; ++i) {
    // A CR is dropped only when an LF follows it inside the buffer; a lone CR is kept.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

bool JournalConfirmsToken(std::string_view journalText, std::wstring_view token) {
  if (journalText.size() > kJournalTextLimit) return false;
  std::string tokenMember = "\"token\":\"";
  // Each wide character is narrowed to one byte to match the 8-bit journal text;
  // CheckSelfUpdateToken calls this only after every character is checked to be 0-9 or a-f.
  for (wchar_t c : token) tokenMember.push_back(static_cast<char>(c));
  tokenMember += "\"";
  return journalText.find(tokenMember) != std::string_view::npos &&
         journalText.find("\"phase\":\"testing\"") != std::string_view::npos;
}

std::wstring CheckSelfUpdateToken(const std::wstring& token, const std::wstring& launcherDir) {
  if (!IsWellFormedSelfUpdateToken(token)) return {};
  if (!JournalConfirmsToken(ReadJournalText(LauncherUpdateJournalPath(launcherDir)), token)) return {};
  return token;
}

std::wstring RescueCommandLine(const std::wstring& recoveryProgram, const std::wstring& launcherDir,
                               DWORD parentId, const std::wstring& configPath) {
  return QuoteArgument(recoveryProgram) + L" --mode rescue --root " + QuoteArgument(launcherDir) +
         L" --parent " + std::to_wstring(parentId) + L" --config " + QuoteArgument(configPath);
}

void StartRescue(const std::wstring& launcherDir, const std::wstring& configPath) {
  std::wstring application = JoinPath(launcherDir, L"LumvikGRLauncherRecovery.exe");
  std::wstring commandLine = RescueCommandLine(application, launcherDir, GetCurrentProcessId(), configPath);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The command line goes in as a writable buffer because CreateProcessW may modify it; both
  // handles are closed at once, so the launcher never waits on the recovery process.
  if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                     nullptr, launcherDir.c_str(), &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return;
  }
  Window().ShowWarningBox(L"Lumvik", L"Abra LumvikGRLauncherRecovery.exe para recuperar o launcher.");
}

std::wstring SingleInstanceMutexName(bool testMode, DWORD processId) {
  std::wstring name = L"Local\\LumvikGRNativeLauncher-v02";
  // Test runs append their process id, so each smoke test gets its own mutex and neither blocks
  // nor is blocked by a running launcher.
  if (testMode) name += L"-smoke-" + std::to_wstring(processId);
  return name;
}

}  // namespace lumvik::launcher
