// LumvikGRSelfUpdate.exe (and, under a second name, LumvikGRLauncherRecovery.exe): the
// windowless program that checks, downloads, applies and rescues launcher releases.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "cmd/selfupdate/report.h"
#include "cmd/selfupdate/run.h"
#include "common/text.h"

namespace {

// Handles this process inherited must not reach the installer it starts.
void keepStandardHandlesPrivate() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
}

std::string ownExecutable() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return lumvik::WideToUtf8(path);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  keepStandardHandlesPrivate();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 1; argv && i < argc; ++i) arguments.push_back(lumvik::WideToUtf8(argv[i]));
  LocalFree(argv);
  lumvik::selfupdate::Report report;
  return lumvik::selfupdate::Main(arguments, ownExecutable(), report, GetStdHandle(STD_ERROR_HANDLE));
}
