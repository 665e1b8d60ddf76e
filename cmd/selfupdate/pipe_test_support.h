// The tests' reading of a report written into an anonymous pipe.
#pragma once

#include <windows.h>

#include <string>

namespace lumvik::selfupdate::testing {

// Everything the pipe holds now, without waiting for more.
inline std::string DrainPipe(HANDLE reader) {
  std::string out;
  DWORD avail = 0;
  while (PeekNamedPipe(reader, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
    char buffer[4096];
    DWORD got = 0;
    ReadFile(reader, buffer, sizeof buffer, &got, nullptr);
    out.append(buffer, got);
  }
  return out;
}

}  // namespace lumvik::selfupdate::testing
