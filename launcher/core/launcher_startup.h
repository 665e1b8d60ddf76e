// The launcher's start-up decisions: its command line, the self-update token check against the
// launcher update journal, the rescue start of the recovery program and the single-instance
// mutex's name. The entry point (launcher/window) runs them in their order.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumvik::launcher {

struct LauncherCommandLine {
  bool printVersion = false;
  bool configGiven = false;
  std::wstring config;  // as given; start-up makes it absolute
  std::wstring selfUpdateToken;
  bool smokeTest = false;
  bool paintSmokeTest = false;
  bool updateSmokeTest = false;
  bool refineSmokeTest = false;
  bool pauseSmokeTest = false;

  bool TestMode() const {
    return smokeTest || paintSmokeTest || updateSmokeTest || refineSmokeTest || pauseSmokeTest;
  }
};

// The arguments after the program name. Switches match exactly; others are ignored; a later
// switch wins; "--config" and "--self-update-token" without a value are ignored.
LauncherCommandLine ParseLauncherCommandLine(const std::vector<std::wstring>& arguments);
// The process's own arguments, split by the platform's splitter, without the program name.
std::vector<std::wstring> ProcessArguments();

// launcherPaths: the module's folder, the configuration file "lumvik-launcher.ini" in
// "LumvikGRLauncher" of the local application data, and "content.ini" in the module's folder.
void InitLauncherPaths();

// Most characters of the journal that can still confirm a token.
inline constexpr size_t kJournalTextLimit = 131072;

// Exactly 32 characters, each 0-9 or a-f.
bool IsWellFormedSelfUpdateToken(std::wstring_view token);
// "<launcher folder>\.lumvik-launcher-update\journal.json".
std::wstring LauncherUpdateJournalPath(const std::wstring& launcherDir);
// The file as 8-bit text in text mode (CR LF reads as LF), at most kJournalTextLimit + 1
// characters; a missing or unreadable file reads as empty.
std::string ReadJournalText(const std::wstring& path);
// The journal text holds "token":"<token>" and "phase":"testing" (no blanks at the colons)
// and is at most kJournalTextLimit characters long.
bool JournalConfirmsToken(std::string_view journalText, std::wstring_view token);
// The token when it is well formed and the journal beside launcherDir confirms it, else empty.
std::wstring CheckSelfUpdateToken(const std::wstring& token, const std::wstring& launcherDir);

// "<recovery>" --mode rescue --root "<launcherDir>" --parent <pid> --config "<configPath>",
// every path through QuoteArgument.
std::wstring RescueCommandLine(const std::wstring& recoveryProgram, const std::wstring& launcherDir,
                               DWORD parentId, const std::wstring& configPath);
// Starts "LumvikGRLauncherRecovery.exe" from launcherDir without a window, not waiting for it;
// when it cannot start, the window's services show the Portuguese warning box first (so the
// caller installs them before). The caller then ends with 0.
void StartRescue(const std::wstring& launcherDir, const std::wstring& configPath);

// "Local\LumvikGRNativeLauncher-v02", in test mode followed by "-smoke-" and the process id.
std::wstring SingleInstanceMutexName(bool testMode, DWORD processId);

}  // namespace lumvik::launcher
