#include "launcher/core/output_lines.h"

namespace lumvik::launcher {

std::vector<std::string> OutputLineSplitter::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = buffer_.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.emplace_back(buffer_, start, lf - start);
  }
  buffer_.erase(0, start);
  if (buffer_.size() > kMaxPendingLineBytes) buffer_.clear();
  return lines;
}

}  // namespace lumvik::launcher
