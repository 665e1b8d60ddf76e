// What the worker runs and the game check ask of the launcher's own update control: whether
// game actions must wait for it, and the calls that settle it. Start-up installs the
// self-update control here (InstallSelfUpdateGate); without it, nothing waits.
#pragma once

namespace lumvik::launcher {

// The game action held back until the launcher's own update question is settled.
enum class DeferredAction { kNone = 0, kPlay = 1, kUpdate = 2, kVerify = 3, kInstall = 4 };

class LauncherUpdateGate {
 public:
  virtual ~LauncherUpdateGate() = default;
  // Game actions wait: the launcher's check has not finished, or a release is to be offered.
  virtual bool IsLauncherUpdatePending() { return false; }
  // A release above the built-in version is published: game actions are refused.
  virtual bool IsLauncherUpdateMandatory() { return false; }
  // A launcher download or the restart hand-off runs.
  virtual bool IsSelfUpdateBusy() { return false; }
  // True when the action was stored for later.
  virtual bool DeferUntilLauncherChecked(DeferredAction action) { (void)action; return false; }
  virtual void PromptLauncherUpdate(bool force) { (void)force; }
  virtual bool SelfCheckFinished() { return true; }
  virtual void StartLauncherSelfCheck() {}
};

// Installs the self-update control's gate (null: the default gate, which never waits). Not owned.
void SetLauncherUpdateGate(LauncherUpdateGate* gate);
LauncherUpdateGate& LauncherGate();

}  // namespace lumvik::launcher
