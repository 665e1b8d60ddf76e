// The built-in pause test (--pause-smoke-test): the pause, resume, cancel, error and done
// handling of a worker run on the real main window, driven by synthetic worker lines.
#pragma once

namespace lumvik::launcher {

// Result codes, one per step; they follow the steps (63 comes before 61 and 62).
inline constexpr int kPauseSmokeNoFolder = 50;
inline constexpr int kPauseSmokeButtonNotIdle = 51;
inline constexpr int kPauseSmokePauseClick = 52;
inline constexpr int kPauseSmokePausingKept = 53;
inline constexpr int kPauseSmokePausedLine = 54;
inline constexpr int kPauseSmokeLanguages = 55;
inline constexpr int kPauseSmokeResumeClick = 56;
inline constexpr int kPauseSmokeResumedLine = 57;
inline constexpr int kPauseSmokeLatePausedLine = 58;
inline constexpr int kPauseSmokeCancel = 59;
inline constexpr int kPauseSmokeExited = 60;
inline constexpr int kPauseSmokeErrorLine = 63;
inline constexpr int kPauseSmokeUnpausablePhase = 61;
inline constexpr int kPauseSmokeDone = 62;

// Sets up a pretend run (flag files in a scratch folder, interface language "pt"), runs
// PauseSmokeScenario, and then restores the flag paths and the language and removes the
// folder, whatever the result. 0 when every check passed, else the first failed step's code.
int RunPauseSmokeTest();

// The checks themselves, on the state RunPauseSmokeTest prepares.
int PauseSmokeScenario();

}  // namespace lumvik::launcher
