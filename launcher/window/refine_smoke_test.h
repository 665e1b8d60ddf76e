// The built-in refine test (--refine-smoke-test): the launcher's finer behaviour against the
// real main window and launcher core, ending with the paint test. Four of its parts save
// pictures of the dialogs in the three interface languages as BMP files beside the
// configuration file; writing them never decides a result.
#pragma once

namespace lumvik::launcher {

// Result codes, named by the check that gives them. 96 is given by two checks.
inline constexpr int kRefineMigration = 96;
inline constexpr int kRefineMainActionUpdate = 68;
inline constexpr int kRefineMainActionOtherSource = 69;
inline constexpr int kRefineMainActionPlay = 70;
inline constexpr int kRefineInstallPage = 64;
inline constexpr int kRefineInstallFolderKept = 65;
inline constexpr int kRefineInstallVolumeShown = 66;
inline constexpr int kRefineInstallCancel = 67;
inline constexpr int kRefineArchitectureShown = 40;
inline constexpr int kRefineButtonStyle = 41;
inline constexpr int kRefineButtonSection = 42;
inline constexpr int kRefineButtonPixels = 43;
inline constexpr int kRefineProgressFractions = 44;
inline constexpr int kRefineProgressBeforeDone = 45;
inline constexpr int kRefineRunEndSettings = 46;
inline constexpr int kRefineRunEndNormalPage = 47;

// TestLauncherUpdatePrompts: the gate table (93-103), then the launcher-update dialogs.
inline constexpr int kGatePendingBeforeCheck = 93;
inline constexpr int kGateOpenAfterCheck = 94;
inline constexpr int kGatePendingForOffer = 95;
inline constexpr int kGateHoldsGameCheck = 96;
inline constexpr int kGateDefersAction = 97;
inline constexpr int kGateKeepsActionWhilePending = 98;
inline constexpr int kGateOpenAfterDecline = 99;
inline constexpr int kGateRunsActionWhenOpen = 100;
inline constexpr int kGatePendingForReady = 101;
inline constexpr int kGateOpenAfterReadyPrompt = 102;
inline constexpr int kGateMandatoryDropsAction = 103;
inline constexpr int kLauncherDialogMissing = 104;
inline constexpr int kLauncherDialogTexts = 105;
inline constexpr int kLauncherDialogNo = 106;
inline constexpr int kLauncherDialogSecondMissing = 107;
inline constexpr int kLauncherDialogYes = 108;

// TestSelfHealth.
inline constexpr int kSelfHealthButton = 90;
inline constexpr int kSelfHealthBusyControls = 91;
inline constexpr int kSelfHealthMarker = 92;

// TestAccountsDialog.
inline constexpr int kAccountsDialogMissing = 80;
inline constexpr int kAccountsFirstSave = 81;
inline constexpr int kAccountsPasswordKept = 82;
inline constexpr int kAccountsPlayWith = 83;
inline constexpr int kAccountsClassIcons = 84;

// TestUpdatePrompt.
inline constexpr int kUpdatePromptMissing = 71;
inline constexpr int kUpdatePromptSection = 72;
inline constexpr int kUpdatePromptNo = 73;
inline constexpr int kUpdatePromptSecondMissing = 74;
inline constexpr int kUpdatePromptYes = 75;

// 0 when every check passed, else the code of the first failed one; the closing paint test's
// result is returned as it is.
int RunRefineSmokeTest();

// The sub-tests, in the order the refine test runs them; each gives 0 or one of its codes.
// Every dialog a sub-test creates is destroyed before it returns, whatever the result, and
// before the state the dialog points to goes.
int TestLauncherUpdatePrompts();
int TestSelfHealth();
int TestAccountsDialog();
int TestUpdatePrompt();

}  // namespace lumvik::launcher
