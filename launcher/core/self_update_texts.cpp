/*
 * Gives each self-update message and each launcher-update dialog field its Portuguese, English or
 * Spanish text. SelfUpdateMessage uses the enum value as a row index into kMessages.
 * LauncherUpdateDialogFor picks row 0 or 1 of the title, body and yes-button tables by whether the
 * release is ready, and both dialogs share the caption and "no" texts. Pick chooses one column of
 * a Triple from the language code. A new enum value needs its row at the same position in
 * kMessages.
 */
#include "launcher/core/self_update_texts.h"

namespace lumvik::launcher {
namespace {

// One text in its three languages, held as pointers to string literals, so a Triple owns no text
// and costs nothing to copy.
struct Triple {
  const wchar_t* pt;
  const wchar_t* en;
  const wchar_t* es;
};

// The whole code is compared exactly. "en" and "es" choose their column; anything else, such as
// "", "EN" or "en-US", gets Portuguese. The wstring is built fresh from the literal on every call.
std::wstring Pick(const Triple& t, std::wstring_view language) {
  if (language == L"en") return t.en;
  if (language == L"es") return t.es;
  return t.pt;
}

// In the order of SelfUpdateText.
constexpr Triple kMessages[] = {
    {L"Verificando primeiro a atualiza\u00e7\u00e3o do launcher\u2026",
     L"Checking the launcher update first\u2026",
     L"Comprobando primero la actualizaci\u00f3n del launcher\u2026"},
    {L"Esta vers\u00e3o do launcher precisa ser atualizada. Instale a vers\u00e3o mais recente ou "
     L"aguarde uma nova publica\u00e7\u00e3o.",
     L"This launcher version requires an update. Install the latest version or wait for a new "
     L"release.",
     L"Esta versi\u00f3n requiere una actualizaci\u00f3n. Instala la \u00faltima versi\u00f3n o "
     L"espera una nueva publicaci\u00f3n."},
    {L"N\u00e3o foi poss\u00edvel iniciar a atualiza\u00e7\u00e3o do launcher.",
     L"Could not start launcher update.",
     L"No se pudo iniciar la actualizaci\u00f3n del launcher."},
    {L"Baixando atualiza\u00e7\u00e3o do launcher\u2026", L"Downloading launcher update\u2026",
     L"Descargando actualizaci\u00f3n del launcher\u2026"},
    {L"N\u00e3o foi poss\u00edvel preparar o rein\u00edcio. Tente novamente.",
     L"Could not prepare restart. Try again.",
     L"No se pudo preparar el reinicio. Int\u00e9ntalo de nuevo."},
    {L"Preparando recupera\u00e7\u00e3o e rein\u00edcio do launcher\u2026",
     L"Preparing recovery and launcher restart\u2026",
     L"Preparando recuperaci\u00f3n y reinicio del launcher\u2026"},
    {L"N\u00e3o foi poss\u00edvel aplicar o launcher. A vers\u00e3o atual foi preservada; tente "
     L"novamente ou use a recupera\u00e7\u00e3o.",
     L"Could not apply launcher update. Current version preserved; retry or use recovery.",
     L"No se pudo actualizar el launcher. Se conserv\u00f3 la versi\u00f3n actual; reintenta o "
     L"usa la recuperaci\u00f3n."},
    {L"Launcher pronto para atualizar. Clique em Reiniciar launcher.",
     L"Launcher update ready. Click Restart launcher.",
     L"Actualizaci\u00f3n lista. Haz clic en Reiniciar launcher."},
    {L"Nova vers\u00e3o do launcher dispon\u00edvel: ", L"New launcher version available: ",
     L"Nueva versi\u00f3n del launcher disponible: "},
    {L"A atualiza\u00e7\u00e3o do launcher falhou. Vers\u00e3o anterior restaurada; aguardando "
     L"uma nova release.",
     L"Launcher update failed. Previous version restored; waiting for a new release.",
     L"Fall\u00f3 la actualizaci\u00f3n. Se restaur\u00f3 la versi\u00f3n anterior; esperando "
     L"otra versi\u00f3n."},
    {L"Falha ao baixar ou validar o launcher. Nenhum arquivo instalado foi alterado.",
     L"Launcher download or verification failed. Installed files were not changed.",
     L"Fall\u00f3 la descarga o validaci\u00f3n. No se modificaron los archivos instalados."},
};
// Ties the table's length to the enum. kDownloadWithoutResult is the last value (10), so the table
// needs 11 rows. This catches a missing or extra row, but not two rows in the wrong order.
static_assert(sizeof kMessages / sizeof kMessages[0] ==
              static_cast<int>(SelfUpdateText::kDownloadWithoutResult) + 1);

// The window caption, the same for both dialogs.
constexpr Triple kCaption = {L"Atualiza\u00e7\u00e3o do launcher", L"Launcher update",
                             L"Actualizaci\u00f3n del launcher"};
// The decline button, also shared by both dialogs.
constexpr Triple kNo = {L"Agora n\u00e3o", L"Not now", L"Ahora no"};

// Index 0: a release to download; 1: a downloaded release to apply by restarting.
constexpr Triple kTitle[] = {
    {L"Nova vers\u00e3o do launcher dispon\u00edvel", L"New launcher version available",
     L"Nueva versi\u00f3n del launcher disponible"},
    {L"Atualiza\u00e7\u00e3o pronta para instalar", L"Update ready to install",
     L"Actualizaci\u00f3n lista para instalar"},
};
// Uses the same two-row order as kTitle and kYes, because LauncherUpdateDialogFor reads all three
// tables with a single index.
constexpr Triple kBody[] = {
    {L"Existe uma atualiza\u00e7\u00e3o para o Lumvik Launcher. Deseja baix\u00e1-la agora, antes "
     L"de atualizar o jogo?\n\nAo concluir o download, voc\u00ea poder\u00e1 reiniciar o launcher "
     L"para instalar a nova vers\u00e3o.",
     L"A Lumvik Launcher update is available. Download it now, before updating the game?\n\n"
     L"Once the download finishes, you can restart the launcher to install the new version.",
     L"Hay una actualizaci\u00f3n de Lumvik Launcher. \u00bfDescargarla ahora, antes de actualizar "
     L"el juego?\n\nAl terminar la descarga, podr\u00e1s reiniciar el launcher para instalar la "
     L"nueva versi\u00f3n."},
    {L"O download foi conclu\u00eddo e verificado. Deseja reiniciar o launcher agora para aplicar "
     L"a atualiza\u00e7\u00e3o?\n\nSuas contas e configura\u00e7\u00f5es ser\u00e3o preservadas. Os "
     L"jogos abertos continuar\u00e3o funcionando.",
     L"The download is complete and verified. Restart the launcher now to apply the update?\n\n"
     L"Your saved accounts and settings will be preserved. Running games will stay open.",
     L"La descarga est\u00e1 completa y verificada. \u00bfReiniciar el launcher ahora para aplicar "
     L"la actualizaci\u00f3n?\n\nSe conservar\u00e1n tus cuentas y ajustes. Los juegos abiertos "
     L"seguir\u00e1n funcionando."},
};
// The accept button: download for row 0, restart for row 1.
constexpr Triple kYes[] = {
    {L"Atualizar launcher", L"Update launcher", L"Actualizar launcher"},
    {L"Reiniciar agora", L"Restart now", L"Reiniciar ahora"},
};

}  // namespace

// The enum value is the row index and is not range-checked, so which must be a declared value. For
// example, kDownloadStarted is 3 and yields the fourth row, "Downloading launcher update…".
std::wstring SelfUpdateMessage(SelfUpdateText which, std::wstring_view language) {
  return Pick(kMessages[static_cast<int>(which)], language);
}

LauncherUpdateDialogTexts LauncherUpdateDialogFor(bool ready, std::wstring_view language,
                                                  std::wstring_view releaseVersion) {
  // ready true selects row 1 (the restart question); false selects row 0 (the download question).
  const int i = ready ? 1 : 0;
  LauncherUpdateDialogTexts texts;
  texts.title = Pick(kTitle[i], language);
  // The version is shown as given, not translated. result keeps its default from the header.
  texts.version = std::wstring(releaseVersion);
  texts.body = Pick(kBody[i], language);
  texts.yesText = Pick(kYes[i], language);
  texts.noText = Pick(kNo, language);
  texts.caption = Pick(kCaption, language);
  return texts;
}

}  // namespace lumvik::launcher
