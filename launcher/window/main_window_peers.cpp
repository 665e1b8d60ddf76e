// Forwarding to the dialogs, owned elsewhere. Until their owners' functions are wired here,
// the saved-accounts dialog answers "closed" and the update dialogs "no".
#include "launcher/window/main_window_peers.h"

namespace lumvik::launcher {

int PeerOpenAccountsDialog(bool, SavedAccount&) { return 0; }

int PeerRunGameUpdateDialog(bool) { return 1002; }

int PeerRunLauncherUpdateDialog(const LauncherUpdateDialogTexts&) { return 1002; }

}  // namespace lumvik::launcher
