// What start-up decided, read by the rest of the launcher.
#pragma once

#include <string>

namespace lumvik::launcher {

struct StartupState {
  bool interactive = true;       // false when a smoke-test switch was given
  std::wstring selfUpdateToken;  // the accepted --self-update-token, or empty
  // The start-up load read and decoded the configuration. Values it had to reset to their
  // defaults do not count against it: the launcher runs on what it read, and a new launcher
  // that can read its configuration may confirm its start (the ready marker needs this).
  bool settingsLoaded = false;
};

extern StartupState startup;

}  // namespace lumvik::launcher
