// The background game check (the worker's check run in gameCheckRunner), its result for the
// current update source, and the install flags the window shows.
#pragma once

#include <string>

#include "launcher/core/worker_command_line.h"

namespace lumvik::launcher {

struct GameCheckState {
  std::wstring result;            // text key of the last outcome, or empty
  std::wstring availableVersion;  // release version of the last CHECK line
  std::wstring sourceKey;         // the update-source key that result belongs to
  std::wstring promptedKey;       // GameUpdatePromptKey of the last game-update offer
  bool updateAvailable = false;
  bool playWaiting = false;       // play was pressed during a check
};

struct InstallState {
  bool clientInstalled = false;  // a valid client of the chosen architecture
  bool clientPresent = false;    // that, or a valid client of either architecture
};

extern GameCheckState gameCheck;
extern InstallState installState;

// The configured update source, read afresh (publisher.ini fallback included).
UpdateSource ReadUpdateSource();
// root|architecture|catalog|manifest|sha256: a check result counts only for this key.
std::wstring UpdateSourceKey();
void StartGameCheck();
// Every 500 ms: collects a finished check, drops results of an old key, restarts on a change.
void PollGameCheck();
bool IsGameUpdateRequired();
std::wstring GameUpdatePromptKey();
void RefreshInstallState();

}  // namespace lumvik::launcher
