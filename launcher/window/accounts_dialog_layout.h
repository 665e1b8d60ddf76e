// The saved-accounts dialog's fixed layout in 96-dpi units: its controls and painted texts.
#pragma once

#include <cstdint>

#include "launcher/window/accounts_dialog_texts.h"
#include "launcher/window/update_dialog_model.h"

namespace lumvik::launcher::accounts_layout {

// Sizes are in 96-dpi units. The dialog test expects the client area to be these sizes times the
// DPI factor, rounded: 1230 by 795 at 1.5.
inline constexpr float kClientWidth = 820, kClientHeight = 530;
// Height of one owner-drawn account row. The list control is 270 units tall, so four whole rows
// (264 units) fit.
inline constexpr float kListItemHeight = 66;
// A class-menu item of this size has room for the 26-unit icon that DrawMenuItem places at y 5.
inline constexpr float kMenuItemWidth = 230, kMenuItemHeight = 36;

enum class ControlKind { kList, kEdit, kPasswordEdit, kButton };

// One child control. rect is x, y, width and height in units.
struct ControlRow {
  int id;
  ControlKind kind;
  LogicalRect rect;
  // True only for the two play buttons. The dialog test finds them visible in play mode and hidden
  // otherwise.
  bool playModeOnly;
};

// In creation order, which is also the tab order.
inline constexpr ControlRow kControls[] = {
    {IDC_ACCOUNT_LIST, ControlKind::kList, {24, 122, 325, 270}, false},
    {IDC_ACCOUNT_LOGIN, ControlKind::kEdit, {375, 145, 420, 32}, false},
    {IDC_ACCOUNT_PASSWORD, ControlKind::kPasswordEdit, {375, 211, 420, 32}, false},
    {IDC_ACCOUNT_DESCRIPTION, ControlKind::kEdit, {375, 303, 420, 32}, false},
    {IDC_ACCOUNT_CLASS, ControlKind::kButton, {375, 369, 420, 32}, false},
    {IDC_ACCOUNT_ADD, ControlKind::kButton, {24, 403, 155, 32}, false},
    {IDC_ACCOUNT_REMOVE, ControlKind::kButton, {194, 403, 155, 32}, false},
    {IDC_ACCOUNT_SAVE, ControlKind::kButton, {375, 403, 420, 32}, false},
    {IDC_ACCOUNTS_CLOSE, ControlKind::kButton, {24, 481, 140, 34}, false},
    {IDC_PLAY_WITHOUT_ACCOUNT, ControlKind::kButton, {180, 481, 290, 34}, true},
    {IDC_PLAY_WITH_ACCOUNT, ControlKind::kButton, {486, 481, 309, 34}, true},
};

struct PaintedText {
  TextTriple text;
  LogicalRect rect;
  float sizePx;
  bool bold;
  bool secondary;  // the secondary text colour, else the primary one
};

// PaintAccountsDialog paints these in this order, each in the interface language. Labels sit just
// above their control: the login label at y 119, 22 tall, ends 4 units above the login edit at
// 145.
inline constexpr PaintedText kTexts[] = {
    {accounts_text::kCaption, {76, 20, 710, 35}, 24, true, false},
    {accounts_text::kIntro, {24, 88, 770, 28}, 14, false, true},
    {accounts_text::kLogin, {375, 119, 420, 22}, 14, false, false},
    {accounts_text::kPassword, {375, 185, 420, 22}, 14, false, false},
    {accounts_text::kPasswordHint, {375, 248, 420, 26}, 11, false, true},
    {accounts_text::kDescription, {375, 277, 420, 22}, 14, false, false},
    {accounts_text::kClass, {375, 343, 420, 22}, 14, false, false},
    {accounts_text::kFootnote, {24, 441, 770, 28}, 12, false, true},
};

// The header band spans y 0 to 72 and the accent line y 72 to 74. The intro text below them starts
// at y 88.
inline constexpr LogicalRect kLogo{22, 17, 38, 38};
inline constexpr float kHeaderHeight = 72, kAccentLineHeight = 2;
// Colours are 0xAARRGGBB with full alpha. The render test reads the background and band back as
// 0x14171D and 0x11141A.
inline constexpr std::uint32_t kBackground = 0xFF14171D;
inline constexpr std::uint32_t kBand = 0xFF11141A;
inline constexpr std::uint32_t kItemFill = 0xFF1D232D;
// DrawAccountItem fills a row with kItemSelected or kItemFill. Each list row then gets a 1-unit
// kItemSeparator line along its bottom.
inline constexpr std::uint32_t kItemSelected = 0xFF1A415B;
inline constexpr std::uint32_t kItemSeparator = 0xFF2D3541;

}  // namespace lumvik::launcher::accounts_layout
