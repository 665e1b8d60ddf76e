// The two client checks the runs and the install state need, as the client-folder checks
// declare them. Until those checks are merged here, client_queries_interim.cpp answers
// "no client" for both.
#pragma once

#include <string>

#include "launcher/core/launcher_settings.h"

namespace lumvik::launcher {

// True when a client process of this root runs; false with an empty error when none runs;
// false with a filled error when the check itself failed.
bool IsClientRunning(const std::wstring& root, std::wstring& error);
// True when the root holds a complete client whose executable matches the architecture.
bool ValidateInstallation(const LauncherSettings& settings, std::wstring& error);

}  // namespace lumvik::launcher
