// The worker report protocol: one UTF-8 line per report on standard output, the kind word and
// TAB-separated cleaned fields, each line handed to the output in one write. The first failed
// write is kept and returned again; nothing is written after it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "internal/release/progress.h"

namespace lumvik::worker {

inline constexpr std::size_t kFieldLimit = 8192;

// Invalid UTF-8 runs → U+FFFD, controls (and DEL) → blank, cut at 8,192 bytes with "…".
std::string field(std::string_view text);

// Where lines go: one call per line.
class LineOutput {
 public:
  virtual ~LineOutput() = default;
  virtual Error Write(std::string_view bytes) = 0;
};

// Standard output through WriteFile, never through the C runtime's buffers.
class StdoutOutput final : public LineOutput {
 public:
  Error Write(std::string_view bytes) override;
};

// The PROGRESS fields of a record, in line order.
std::vector<std::string> progressFields(const release::Progress& record);

class Protocol {
 public:
  explicit Protocol(LineOutput& out) : out_(out) {}
  Error line(std::string_view kind, const std::vector<std::string>& fields);
  Error progress(const release::Progress& record);
  // Tries to take the line lock without waiting (the crash filter must not block on it).
  bool tryLock() { return mu_.try_lock(); }
  void unlock() { mu_.unlock(); }
  // Writes a line while tryLock() is held.
  Error lineLocked(std::string_view kind, const std::vector<std::string>& fields);

 private:
  std::mutex mu_;
  LineOutput& out_;
  Error err_;
};

}  // namespace lumvik::worker
