#include "pcktool/work_ahead.h"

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

}  // namespace lumvik::pcktool
