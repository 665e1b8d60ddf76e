#include "pcktool/work_ahead.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace lumvik::pcktool {
namespace {

// A few threads are enough: deflate, the slowest piece, then runs beside the writes, and the
// source reads and inflates of the check and verify passes beside each other. One core is left
// to the main thread.
int DefaultThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 3);
}

std::atomic<int> g_threads{-1};

}  // namespace

int WorkAheadThreads() {
  int n = g_threads.load();
  if (n < 0) {
    n = DefaultThreads();
    g_threads.store(n);
  }
  return n;
}

void SetWorkAheadThreads(int threads) { g_threads.store(std::max(threads, 0)); }

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void SlimLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)); }
void SlimLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)); }

void SlimCondition::Wait(SlimLock& lock) {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&cv_),
                            reinterpret_cast<PSRWLOCK>(&lock.srw_), INFINITE, 0);
}
void SlimCondition::WakeOne() { WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv_)); }
void SlimCondition::WakeAll() {
  WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv_));
}

}  // namespace lumvik::pcktool
