// The launcher program's start-up, in its fixed order: switches, version, token check,
// rescue start, single instance, configuration, window, smoke tests, message loop, clean-up.
#pragma once

#include <windows.h>

namespace lumvik::launcher {

// The exit code of the process.
int RunLauncher(HINSTANCE instance, int showCommand);

}  // namespace lumvik::launcher
