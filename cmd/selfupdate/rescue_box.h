// The message box of a failed rescue: the run's error under a sentence in the player's
// language. Only the rescue mode shows it; apply, check and download fail in report lines.
#pragma once

#include <string>
#include <string_view>

namespace lumvik::selfupdate {

// The box's sentence for a language value ("pt" for anything unknown).
std::wstring RecoverySentence(std::string_view language);
// Shows the box and returns when the player closes it.
void ShowRecoveryError(std::string_view language, std::string_view text);

}  // namespace lumvik::selfupdate
