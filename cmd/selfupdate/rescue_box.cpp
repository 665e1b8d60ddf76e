/*
 * Builds the box for a failed rescue: a fixed sentence chosen by the language value, a blank line,
 * then the run's UTF-8 error converted to wide text, shown in a modal box with one OK button.
 */
#include "cmd/selfupdate/rescue_box.h"

#include <windows.h>

#include "common/text.h"

namespace lumvik::selfupdate {

std::wstring RecoverySentence(std::string_view language) {
  if (language == "en") {
    return L"Launcher recovery failed. Backups were preserved. Reinstall the launcher or send "
           L"this error to support.";
  }
  if (language == "es") {
    return L"No se pudo recuperar el launcher. Se conservaron las copias. Reinstala el launcher "
           L"o envía este error al soporte.";
  }
  // Any value other than en or es, including an empty one, gets the Portuguese sentence.
  return L"Não foi possível recuperar o launcher. Os backups foram preservados. Reinstale o "
         L"launcher ou envie este erro ao suporte.";
}

void ShowRecoveryError(std::string_view language, std::string_view text) {
  std::wstring body = RecoverySentence(language) + L"\n\n" + Utf8ToWide(text);
  MessageBoxW(nullptr, body.c_str(), L"Lumvik Launcher", MB_OK | MB_ICONERROR);
}

}  // namespace lumvik::selfupdate
