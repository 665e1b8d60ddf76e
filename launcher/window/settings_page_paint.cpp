// The settings page's body: its titles and labels (the controls paint themselves), or the
// install-destination page's explanation and logo.
#include <string>

#include "launcher/window/draw_primitives.h"
#include "launcher/window/main_window_paint.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {

namespace {

// Builds the trackbar label from the key's text, a middle dot and the number: a value of 30 gives
// "<text> · 30".
std::wstring VolumeText(const wchar_t* key, int value) {
  return UiText(key) + L" · " + std::to_wstring(value);
}

}  // namespace

// Draws at fixed positions, with the wide labels W - 72 across so that 36 pixels stay free on each
// side. In install-destination mode it draws only the title, hint, folder label, details and logo.
// The return then skips the graphics, audio and language labels.
void PaintSettingsBody(Gdiplus::Graphics& g) {
  const auto W = static_cast<float>(mainWindow.clientWidth);
  const uint32_t primary = mainWindow.textColor, secondary = mainWindow.secondaryTextColor;
  const bool install = mainWindow.installDestinationMode;
  DrawLabel(g, UiText(install ? L"install" : L"settingsTitle"), 36, 170, W - 72, 40, 26, primary,
            true);
  DrawLabel(g, UiText(install ? L"installDestinationHint" : L"folderHint"), 36, 213, W - 72, 38,
            13, secondary, false);
  DrawLabel(g, UiText(L"gameFolder"), 36, 260, W - 72, 24, 14, primary, true);
  if (install) {
    DrawLabel(g, UiText(L"installDestinationDetails"), 36, 353, W - 72, 90, 15, secondary, false);
    DrawImageFit(g, mainWindow.largeLogo.get(), {36, 465, 360, 190});
    return;
  }
  DrawLabel(g, UiText(L"graphics"), 36, 334, 350, 28, 20, primary, true);
  DrawLabel(g, UiText(L"resolution"), 36, 373, 260, 22, 13, secondary, false);
  DrawLabel(g, UiText(L"displayMode"), 330, 373, 300, 22, 13, secondary, false);
  DrawLabel(g, UiText(L"audio"), 36, 447, 270, 28, 20, primary, true);
  // The numbers in the volume labels come from mainWindow.audio when the page is painted, not from
  // the trackbars. They change on screen only when a repaint follows the new value.
  const AudioSettings& audio = mainWindow.audio;
  DrawLabel(g, VolumeText(L"musicVolume", audio.music), 36, 488, 262, 22, 13, secondary, false);
  DrawLabel(g, VolumeText(L"soundVolume", audio.sound), 330, 488, 262, 22, 13, secondary, false);
  DrawLabel(g, VolumeText(L"environmentVolume", audio.envSound), 624, 488, 280, 22, 13, secondary,
            false);
  DrawLabel(g, UiText(L"gameLanguage"), 36, 567, 350, 25, 14, primary, true);
  DrawLabel(g, UiText(L"gameLanguagePending"), 330, 591, W - 380, 48, 12, secondary, false);
  DrawLabel(g, UiText(L"languageHint"), 36, 647, W - 72, 24, 12, secondary, false);
}

}  // namespace lumvik::launcher
