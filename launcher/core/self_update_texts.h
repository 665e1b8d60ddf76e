// The launcher-update texts in the three interface languages: status lines, error boxes and
// the launcher-update dialog. "en" picks English, "es" Spanish, any other value Portuguese
// (the stored language, compared exactly).
#pragma once

#include <string>
#include <string_view>

namespace lumvik::launcher {

enum class SelfUpdateText {
  kGateStatus,
  kMandatoryNothingToInstall,  // error box
  kDownloadStartFailed,        // error box
  kDownloadStarted,
  kRestartStartFailed,  // error box
  kHandoffStarted,
  kHandoffGivenUp,
  kResultReady,
  kResultAvailable,  // followed by the release version
  kResultFailed,
  kDownloadWithoutResult,
};

std::wstring SelfUpdateMessage(SelfUpdateText which, std::wstring_view language);

// What the launcher-update dialog shows; the window copies it into its dialog model.
struct LauncherUpdateDialogTexts {
  std::wstring title;
  std::wstring version;
  int result = 1002;  // the dialog's answer before the player chooses: "no"
  std::wstring body;
  std::wstring yesText;
  std::wstring noText;
  std::wstring caption;
};

// ready: the restart question for a downloaded release, else the download question.
LauncherUpdateDialogTexts LauncherUpdateDialogFor(bool ready, std::wstring_view language,
                                                  std::wstring_view releaseVersion);

}  // namespace lumvik::launcher
