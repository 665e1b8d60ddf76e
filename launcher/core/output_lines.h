// The worker reader's buffer-to-lines step, kept apart from the pipe so it is tested alone.
#pragma once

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

}  // namespace lumvik::launcher
