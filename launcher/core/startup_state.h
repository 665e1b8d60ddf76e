// What start-up decided, read by the rest of the launcher.
#pragma once

#include <string>

namespace lumvik::launcher {

struct StartupState {
  bool interactive = true;       // false when a smoke-test switch was given
  std::wstring selfUpdateToken;  // the accepted --self-update-token, or empty
  bool settingsLoaded = false;   // the start-up load of the configuration succeeded
};

extern StartupState startup;

}  // namespace lumvik::launcher
