// Holds the update worker's install lock (the worker's own code) on the root given, prints
// "locked" and keeps it until its standard input closes: the worker's side of the lock for the
// launcher's cross-process tests.
#include <windows.h>

#include <cstdio>

#include "common/text.h"
#include "internal/game/game.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  lumvik::Result<lumvik::game::InstallLock> lock = lumvik::game::Lock(lumvik::WideToUtf8(argv[1]));
  if (!lock.ok()) {
    std::printf("error: %s\n", lock.error().Text().c_str());
    std::fflush(stdout);
    return 1;
  }
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "locked\n", 7, &wrote, nullptr);
  char buffer[64];
  DWORD got = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}
