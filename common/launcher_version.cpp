// The built-in launcher version, the only unit that holds it: LUMVIK_LAUNCHER_VERSION_TEXT comes
// from the build (LUMVIK_LAUNCHER_VERSION, or the version of a second build of the programs).
#include "common/build_settings.h"

#ifndef LUMVIK_LAUNCHER_VERSION_TEXT
#error "LUMVIK_LAUNCHER_VERSION_TEXT must be defined by the build"
#endif

namespace lumvik::build {

extern const wchar_t kLauncherVersion[] = L"" LUMVIK_LAUNCHER_VERSION_TEXT;
extern const char kLauncherVersionUtf8[] = LUMVIK_LAUNCHER_VERSION_TEXT;

}  // namespace lumvik::build
