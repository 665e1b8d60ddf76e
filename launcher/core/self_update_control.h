// The launcher's own updates, driven by the main window's timers and buttons on the UI thread:
// the self-updater's check and download runs in selfUpdateRunner, the gate that holds game
// actions back until the launcher's update question is settled, the update prompt, and the
// restart hand-off to "apply.exe".
#pragma once

#include "launcher/core/launcher_update_gate.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/self_update_texts.h"

namespace lumvik::launcher {

// Starts a check run unless one cannot or need not run now; a check that cannot start counts
// as finished, silently.
void StartLauncherSelfCheck();
// Every 500 ms: the hand-off wait, the download's progress text, and a finished run's lines.
void PollSelfUpdate();
bool IsLauncherUpdatePending();
// True when the action was held back until the gate opens.
bool DeferUntilLauncherChecked(DeferredAction action);
// Posts WM_RUN_DEFERRED_ACTION for a held-back action once nothing is pending any more.
void RunDeferredAction();
// Offers an available or ready release; without force, each release version once.
void PromptLauncherUpdate(bool force);
LauncherUpdateDialogTexts BuildLauncherUpdateDialog(bool ready);
// Checks again, downloads, or hands off to the applier, by what the last result said.
void StartLauncherUpdate();

// Makes the operations above the gate that the worker runs and the game check ask.
void InstallSelfUpdateGate();

}  // namespace lumvik::launcher
