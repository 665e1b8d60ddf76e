/*
 * Runs one worker thread that hashes queued paths in ticket order and fills each matching result
 * slot, which Take waits on.
 */
#include "internal/selfupdate/hash_ahead.h"

#include <utility>

#include "internal/selfupdate/platform_copy.h"

namespace lumvik::selfupdate {

// thread_ is declared last, so the other members exist before work starts.
HashAhead::HashAhead() : thread_([this] { work(); }) {}

HashAhead::~HashAhead() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::size_t HashAhead::Queue(std::string path) {
  std::size_t ticket;
  {
    std::lock_guard<std::mutex> g(lock_);
    ticket = paths_.size();
    paths_.push_back(std::move(path));
    results_.emplace_back();
  }
  changed_.notify_all();
  return ticket;
}

HashResult HashAhead::Take(std::size_t ticket) {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait(g, [&] { return results_[ticket].has_value(); });
  HashResult r = std::move(*results_[ticket]);
  // The slot is emptied, so a second Take of the same ticket would wait forever.
  results_[ticket].reset();
  return r;
}

void HashAhead::work() {
  FileBuffer();  // this thread's buffer is made while the caller still prepares the first file
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    changed_.wait(g, [&] { return stop_ || next_ < paths_.size(); });
    if (stop_) return;
    std::size_t ticket = next_++;
    // The path is copied under the lock because Queue may grow paths_ while the hash runs
    // unlocked.
    std::string path = paths_[ticket];
    g.unlock();
    HashResult r = Hash(path);
    g.lock();
    results_[ticket] = std::move(r);
    changed_.notify_all();
  }
}

}  // namespace lumvik::selfupdate
