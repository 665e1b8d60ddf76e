// Calls from the main window into the parts of the window that other files own and that are
// not in this tree yet: each is one forwarding function in main_window_peers.cpp, to be
// pointed at its owner's function when that one arrives.
#pragma once

#include <windows.h>

#include "launcher/core/saved_accounts.h"
#include "launcher/core/self_update_texts.h"

namespace lumvik::launcher {

// The saved-accounts dialog: 0 closed, 1 play without an account, 2 play with chosen.
int PeerOpenAccountsDialog(bool playMode, SavedAccount& chosen);
// The modal game-update and launcher-update dialogs: 1001 yes, 1002 no.
int PeerRunGameUpdateDialog(bool beforePlay);
int PeerRunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts);

}  // namespace lumvik::launcher
