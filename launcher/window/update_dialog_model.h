// What the modal update dialog shows and answers, and its fixed layout in 96-dpi units.
// One dialog serves the game-update prompt and the launcher-update prompts; the caller fills
// the model and reads the result back.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/core/worker_run_state.h"  // IDC_DIALOG_YES

namespace lumvik::launcher {

inline constexpr int IDC_DIALOG_NO = 1002;

struct UpdateDialogModel {
  std::wstring title;
  std::wstring version;               // shown after the text of "availableVersion"
  std::int32_t result = IDC_DIALOG_NO;
  bool done = false;                  // set when the window is destroyed; ends the modal loop
  std::wstring body;                  // empty: text key "updateRequiredBody"
  std::wstring yesText;               // empty: text key "updateNow"
  std::wstring noText;                // empty: text key "updateLater"
  std::wstring caption;               // empty: text key "updateFound"
};

// The texts the dialog shows: the model's, or the text-key defaults in the interface language.
struct UpdateDialogTexts {
  std::wstring caption, title, body, versionLine, yesText, noText;
};
UpdateDialogTexts ResolveUpdateDialogTexts(const UpdateDialogModel& model);

struct LogicalRect {
  float x, y, w, h;
};

namespace update_dialog_layout {
inline constexpr float kClientWidth = 640, kClientHeight = 352;
inline constexpr LogicalRect kHeaderBand{0, 0, 640, 72};
inline constexpr LogicalRect kHeaderLine{0, 72, 640, 2};
inline constexpr LogicalRect kLogo{24, 17, 38, 38};
inline constexpr LogicalRect kProductName{76, 19, 260, 25};
inline constexpr LogicalRect kGameName{77, 44, 300, 16};
inline constexpr LogicalRect kTitle{26, 91, 588, 56};
inline constexpr LogicalRect kBody{26, 157, 588, 89};
inline constexpr LogicalRect kVersionLine{26, 252, 588, 24};
inline constexpr LogicalRect kFooterBand{0, 289, 640, 63};
inline constexpr LogicalRect kNoButton{222, 303, 150, 36};
inline constexpr LogicalRect kYesButton{386, 303, 228, 36};
inline constexpr std::uint32_t kBackground = 0xFF14171D;
inline constexpr std::uint32_t kBand = 0xFF11141A;
inline constexpr std::uint32_t kVersionColour = 0xFF6BCCFC;
}  // namespace update_dialog_layout

}  // namespace lumvik::launcher
