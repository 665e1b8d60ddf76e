// The fault line probe's reading of its first argument, usable before main.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

inline bool ProbeAsked(const wchar_t* what) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  return argc > 1 && std::wstring(argv[1]) == what;
}
