/*
 * Decides from a button id, its draw-item state bits and the current choices how an owner-drawn
 * button looks, without painting anything. LookOfButton combines the accent test, the selected
 * test and the language-flag mapping into one ButtonLook, and reads the pressed, disabled and
 * focus bits from the item state.
 */
#include "launcher/window/button_look.h"

#include "launcher/window/paint_palette.h"

namespace lumvik::launcher {

namespace {

// The flag and two-letter label of a language button, or -1 for other ids.
int FlagOfButton(int id) {
  switch (id) {
    // The interface-language ids 119-121 and the game-language ids 124-126 share the flags, so 119
    // and 124 both give flag 0 and the label "PT".
    case 119: case 124: return 0;
    case 120: case 125: return 1;
    case 121: case 126: return 2;
    default: return -1;
  }
}

}  // namespace

bool IsAccentButton(int id) {
  return id == 106 || id == 117 || id == 1001 || id == 3006 || id == 3008;
}

bool IsSelectedButton(int id, const ButtonChoices& choices) {
  switch (id) {
    case 119: return choices.uiLanguage == L"pt";
    case 120: return choices.uiLanguage == L"en";
    case 121: return choices.uiLanguage == L"es";
    case 124: return choices.pendingGameLanguage == L"pt";
    case 125: return choices.pendingGameLanguage == L"en";
    case 126: return choices.pendingGameLanguage == L"es";
    case 122: return choices.architecture == L"x86";
    case 123: return choices.architecture == L"x64";
    default: return false;
  }
}

ButtonLook LookOfButton(int id, unsigned itemState, const ButtonChoices& choices) {
  ButtonLook look;
  look.selected = IsSelectedButton(id, choices);
  const bool accent = IsAccentButton(id);
  // An accent id takes the accent face whether it is selected or not. None of the accent ids are
  // among the selectable ones.
  const uint32_t face = accent ? palette::kAccent
                               : (look.selected ? palette::kSelectedFace : palette::kButtonFace);
  // Disabled is tested before pressed. With itemState 0x5 (pressed and disabled), the face is the
  // disabled one, not the pressed one.
  const bool disabled = (itemState & kButtonDisabled) != 0;
  // A disabled accent button takes the disabled face too: the accent would invite a click.
  look.face = disabled ? palette::kDisabledFace
                       : ((itemState & kButtonPressed) ? palette::kPressedFace : face);
  look.bold = accent;
  // Only id 106 gets the 21-pixel label. Every other button uses 13, before scaling.
  look.labelSizePx = id == 106 ? 21.0f : 13.0f;
  look.labelColour = disabled ? palette::kDisabledText : palette::kPrimaryText;
  look.flag = FlagOfButton(id);
  static const wchar_t* const kFlagLabels[] = {L"PT", L"EN", L"ES"};
  // fixedLabel is filled only for the six language ids. Every other button keeps its window text.
  if (look.flag >= 0) look.fixedLabel = kFlagLabels[look.flag];
  look.focusFrame = (itemState & kButtonFocus) != 0;
  return look;
}

}  // namespace lumvik::launcher
