// The worker reader's buffer-to-lines step, kept apart from the pipe so it is tested alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumvik::launcher {

// Bytes without a line feed that the reader keeps at most; beyond, they are dropped and the
// rest of that line arrives later as a line of its own.
inline constexpr std::size_t kMaxPendingLineBytes = 65536;

class OutputLineSplitter {
 public:
  // Appends one read's bytes and returns every line now complete, without its LF (a CR stays).
  std::vector<std::string> Feed(std::string_view bytes);
  // Bytes after the last LF, never posted as a line.
  const std::string& Pending() const { return buffer_; }

 private:
  std::string buffer_;
};

// How long the reader lets lines gather in the pipe after a read of `got` bytes into a buffer
// of `capacity`, `since` the read before it ended. Each read, post and wake of the UI thread
// costs far more under Wine than the lines it carries, so a slow worker's lines are taken a
// few times a second (at most kMaxLineGather, well under the window's 500 ms poll), never one
// by one. The pipe holds only a few KiB and a worker writing into a full pipe waits: at the
// recent rate the pause fills at most a quarter of the buffer, and after a full read there is none.
inline constexpr std::chrono::milliseconds kMaxLineGather{100};
std::chrono::milliseconds LineGatherDelay(std::size_t got, std::size_t capacity,
                                          std::chrono::steady_clock::duration since);

}  // namespace lumvik::launcher
