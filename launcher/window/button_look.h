// How an owner-drawn button looks in a given state: face, frame, label and flag. Pure logic, so
// the choice is tested without painting; owner_buttons draws it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik::launcher {

// Item state bits of the platform's draw-item record.
inline constexpr unsigned kButtonPressed = 0x1;
inline constexpr unsigned kButtonDisabled = 0x4;
inline constexpr unsigned kButtonFocus = 0x10;

// The button of the saved-accounts dialog that shows the chosen class's icon.
inline constexpr int kAccountClassButtonId = 3004;

// The choices that decide which buttons show as selected.
struct ButtonChoices {
  std::wstring_view uiLanguage;           // LauncherSettings.uiLanguage
  std::wstring_view architecture;         // LauncherSettings.architecture
  std::wstring_view pendingGameLanguage;  // MainWindowState.pendingGameLanguage
};

struct ButtonLook {
  uint32_t face = 0;         // ARGB fill of the whole button
  bool selected = false;     // accent frame inside the edge
  bool bold = false;
  float labelSizePx = 13;    // logical pixels, before the scale
  uint32_t labelColour = 0;
  int flag = -1;             // 0 Brazil, 1 USA, 2 Spain; -1 none
  std::wstring fixedLabel;   // shown instead of the window text when not empty
  bool focusFrame = false;
};

// Accent buttons: the main action, save, the dialogs' confirming buttons.
bool IsAccentButton(int id);
// Selected: the interface language (119-121), the pending game language (124-126) and the
// architecture (122, 123) that are chosen now; no other id.
bool IsSelectedButton(int id, const ButtonChoices& choices);
ButtonLook LookOfButton(int id, unsigned itemState, const ButtonChoices& choices);

}  // namespace lumvik::launcher
