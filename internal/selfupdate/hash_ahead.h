// Hashes files on a second thread while the caller's thread copies: reading and hashing a file
// costs about as much as copying it with a flush, and the two need not wait for each other.
// Only reads run there; every change on disk stays on the caller's thread, in the caller's
// order, and each result is taken (and acted on) where a plain Hash would have run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/selfupdate/catalog.h"

namespace lumvik::selfupdate {

class HashAhead {
 public:
  HashAhead();
  // Stops after the hash under way; the queued ones are dropped.
  ~HashAhead();
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // Queues the path; the ticket names its result. Files are hashed in the order queued.
  std::size_t Queue(std::string path);
  // The Hash of that ticket's file, waiting for it if need be. Each ticket is taken once.
  HashResult Take(std::size_t ticket);

 private:
  void work();

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
  std::vector<std::optional<HashResult>> results_;
  std::size_t next_ = 0;  // the next ticket to hash
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace lumvik::selfupdate
