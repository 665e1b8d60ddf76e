/*
 * Splits the bytes of pipe reads into complete lines, keeping the unfinished tail in buffer_
 * between Feed calls, and works out how long the reader pauses before its next read.
 */
#include "launcher/core/output_lines.h"

#include <algorithm>

namespace lumvik::launcher {

std::vector<std::string> OutputLineSplitter::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = buffer_.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.emplace_back(buffer_, start, lf - start);
  }
  buffer_.erase(0, start);
  // Trimming happens only after the complete lines are taken, so a tail without LF is dropped
  // whole. For example, 70000 x's plus LF fed in 4096-byte reads: 16 reads make 65536 bytes, which
  // is kept, and the 17th makes 69632, which is cleared. The remaining 369 bytes then end in a
  // line of 368 x's.
  if (buffer_.size() > kMaxPendingLineBytes) buffer_.clear();
  return lines;
}

std::chrono::milliseconds LineGatherDelay(std::size_t got, std::size_t capacity,
                                          std::chrono::steady_clock::duration since) {
  if (got == 0 || got >= capacity) return std::chrono::milliseconds(0);
  // Time for a quarter of the buffer to arrive at got bytes per `since`.
  const auto half = since * static_cast<long long>(capacity / 4) / static_cast<long long>(got);
  return std::min(std::chrono::duration_cast<std::chrono::milliseconds>(half), kMaxLineGather);
}

}  // namespace lumvik::launcher
