// Helper of the end-to-end link tests: runs one client folder check on a tree that the test
// made from the Linux side (where links can be made) and prints its answer in UTF-8.
//
//   client_folder_probe canonical <folder>            prints the canonical root
//   client_folder_probe validate <folder>             "ok <root>" or "error: <message>"
//   client_folder_probe installation <folder> <arch>  "ok" or "error: <message>"
//   client_folder_probe save-language <folder> <code> "ok" or "error: <message>"
#include <windows.h>

#include <string>

#include "common/text.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/client_settings.h"

namespace {

int Print(const std::wstring& text, int code) {
  const std::string bytes = lumvik::WideToUtf8(text) + "\n";
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  return code;
}

int Answer(bool ok, const std::wstring& okText, const std::wstring& error) {
  return ok ? Print(okText, 0) : Print(L"error: " + error, 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace lumvik::launcher;
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  std::wstring root, error;
  if (mode == L"canonical" && argc == 3) return Print(CanonicalClientRoot(argv[2]), 0);
  if (mode == L"validate" && argc == 3) {
    const bool ok = ValidateClientFolder(argv[2], root, error);
    return Answer(ok, L"ok " + root, error);
  }
  if (mode == L"installation" && argc == 4) {
    return Answer(ValidateInstallation({argv[2], argv[3]}, error), L"ok", error);
  }
  if (mode == L"save-language" && argc == 4) {
    return Answer(SaveClientLanguage(argv[2], argv[3], error), L"ok", error);
  }
  return 2;
}
