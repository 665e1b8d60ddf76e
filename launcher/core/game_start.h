// Starting the game client, with or without a saved login.
#pragma once

#include <string>

#include "launcher/core/launcher_settings.h"
#include "launcher/core/saved_accounts.h"

namespace lumvik::launcher {

// Holds the install lock from before the checks until the process call has returned; the
// launcher neither waits for nor watches the game. account may be null.
bool LaunchGame(const LauncherSettings& settings, const SavedAccount* account, std::wstring& error);

}  // namespace lumvik::launcher
