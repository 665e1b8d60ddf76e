// LumvikGRLauncher.exe: the launcher window program.
#include <windows.h>

#include "launcher/window/launcher_entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return lumvik::launcher::RunLauncher(instance, showCommand);
}
