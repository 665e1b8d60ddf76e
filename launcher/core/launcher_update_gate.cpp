/*
 * Hands out the gate installed through SetLauncherUpdateGate, or, while none is installed, one
 * default-built gate shared by all callers.
 */
#include "launcher/core/launcher_update_gate.h"

namespace lumvik::launcher {
namespace {

LauncherUpdateGate* installed = nullptr;

}  // namespace

void SetLauncherUpdateGate(LauncherUpdateGate* gate) { installed = gate; }

LauncherUpdateGate& LauncherGate() {
  static LauncherUpdateGate open;
  return installed != nullptr ? *installed : open;
}

}  // namespace lumvik::launcher
