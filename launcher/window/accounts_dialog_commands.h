// The commands of the saved-accounts dialog's controls.
#pragma once

#include <windows.h>

#include "launcher/window/accounts_dialog_model.h"

namespace lumvik::launcher {

void HandleAccountsCommand(HWND dialog, AccountsDialogState& state, int id, int notification);

}  // namespace lumvik::launcher
