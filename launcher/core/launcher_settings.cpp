/*
 * Defines the process's single settings and paths instances at their defaults.
 */
#include "launcher/core/launcher_settings.h"

namespace lumvik::launcher {

LauncherSettings launcherSettings;
LauncherPaths launcherPaths;

}  // namespace lumvik::launcher
