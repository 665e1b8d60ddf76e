// The fixed waits of the apply and rescue modes and the check's wait for the download lock. A
// test build may shorten them all by one factor (LUMVIK_HOOK_TIME_SCALE, e.g. 0.05; see
// common/test_hooks.h), so suites exercise every time-out without long sleeps.
#pragma once

#include <chrono>

namespace lumvik::selfupdate {

using std::chrono::milliseconds;

inline constexpr milliseconds kLockWait{60000};        // apply and rescue: the transaction lock
inline constexpr milliseconds kParentWaitApply{90000}; // the old launcher's end after the hand-off
inline constexpr milliseconds kParentWaitRescue{60000};
inline constexpr milliseconds kConfirmWait{60000};     // the new launcher's ready marker
inline constexpr milliseconds kSurvival{2000};         // alive after confirming
inline constexpr milliseconds kKillWait{10000};        // an unconfirmed launcher's end after the kill
inline constexpr milliseconds kInUseRetry{5000};       // a roll-back while an ended launcher's children die
inline constexpr milliseconds kCheckLockWait{5000};    // check: the download lock (a download holds it throughout)

// The wait as this build runs it (unchanged without test hooks).
milliseconds Scaled(milliseconds wait);

}  // namespace lumvik::selfupdate
