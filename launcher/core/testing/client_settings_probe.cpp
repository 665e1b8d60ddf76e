// Helper of the launcher core's crash-safety tests: one save of the client's display values,
// so that the file-call seam can end it at any of its file calls.
//
//   client_settings_probe <game folder> <render width>
//
// Exit code 0 on success, 1 on a failed save (its message on standard error), 2 on a bad
// command line.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "launcher/core/client_settings.h"

int wmain(int argc, wchar_t** argv) {
  using namespace lumvik::launcher;
  if (argc != 3) return 2;
  VideoSettings video;
  video.renderWid = static_cast<std::int32_t>(std::stol(argv[2]));
  std::wstring error;
  if (SaveGameSettings(argv[1], video, nullptr, error)) return 0;
  std::fprintf(stderr, "%s\n", lumvik::WideToUtf8(error).c_str());
  return 1;
}
