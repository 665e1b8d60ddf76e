// Helper of the launcher core's crash-safety tests: does one configuration write, so that the
// file-call seam can end it at any of its file calls.
//
//   config_write_probe write <target> <bytes file> <keep backup 0|1>
//   config_write_probe save <configuration file> <architecture> <ui language> <game language> <root>
//   config_write_probe installed-version <configuration file> <version>
//
// Exit code 0 on success, 1 on a failed write (its message on standard error), 2 on a bad
// command line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/text.h"
#include "launcher/core/ini_file_io.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/testing/kill_points.h"

namespace {

int Report(bool ok, const std::wstring& error) {
  if (ok) return 0;
  std::fprintf(stderr, "%s\n", lumvik::WideToUtf8(error).c_str());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace lumvik::launcher;
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  std::wstring error;
  if (mode == L"write" && argc == 5) {
    std::string bytes;
    if (!testing::ReadBytes(argv[3], bytes)) return 2;
    return Report(WriteConfigAtomically(argv[2], bytes, std::wstring(argv[4]) == L"1", error), error);
  }
  if (mode == L"save" && argc == 7) {
    const LauncherSettings settings{argv[6], argv[3], argv[4], argv[5]};
    return Report(SaveLauncherSettings(argv[2], settings, error), error);
  }
  if (mode == L"installed-version" && argc == 4) {
    launcherPaths.configPath = argv[2];
    return Report(WriteInstalledVersion(argv[3], error), error);
  }
  return 2;
}
