// Bounded polling for the tests and their helper programs, where no event says that a thing
// another process does has happened.
#pragma once

#include <chrono>
#include <thread>

namespace lumvik::testing {

// Polls every 5 ms until the condition holds or the time is up; false when it never held.
template <class Condition>
bool WaitFor(Condition condition, unsigned long milliseconds = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace lumvik::testing
