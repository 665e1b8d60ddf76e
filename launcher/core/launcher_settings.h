// The player's four launcher choices and the launcher's fixed paths: one instance of each for
// the whole process.
#pragma once

#include <string>

namespace lumvik::launcher {

struct LauncherSettings {
  std::wstring root;                   // canonical client root; empty = no game folder chosen
  std::wstring architecture = L"x86";  // "x86" or "x64"
  std::wstring uiLanguage = L"pt";     // "pt", "en" or "es"
  std::wstring gameLanguage = L"pt";   // "pt", "en" or "es"
};

struct LauncherPaths {
  std::wstring launcherDir;     // folder of the launcher's executable, no trailing backslash
  std::wstring configPath;      // the configuration file
  std::wstring contentIniPath;  // launcherDir + "\content.ini"
};

// Defaults at program load; loaded by start-up, changed by the window, stored through the core.
extern LauncherSettings launcherSettings;
// Set once by start-up and never changed afterwards.
extern LauncherPaths launcherPaths;

}  // namespace lumvik::launcher
