// MSplitPackFile: a .pck/.pkx pair as one logical byte stream. Logical bytes below
// kPackSplitBoundary are the .pck's; the rest are the .pkx's, which is opened only when the pair
// reaches the boundary (at open, or by the first write that gets there). Built on the run-time
// library's buffered streams, opened by narrow paths in the ANSI code page.
//
// Transfers go in chunks of at most 1 MiB. End of file stops a read at once; a stream error is
// retried a few times after a short sleep and then reported to the engine log; either way the
// caller sees a short count, which is how every failure shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumvik::engine {

class MSplitPackFile {
 public:
  MSplitPackFile() = default;
  ~MSplitPackFile() { Close(); }
  MSplitPackFile(const MSplitPackFile&) = delete;
  MSplitPackFile& operator=(const MSplitPackFile&) = delete;

  // Opens the .pck with a stream mode ("r+b", "rb" or "wb"); the .pkx is not touched.
  bool Open(const char* path, const char* mode);
  // Opens the .pkx when logicalSize reaches the boundary (under "r+b" a missing one is created);
  // true without doing anything below it.
  bool OpenCompanion(std::uint32_t logicalSize);
  bool Close();
  // Whence as for fseek. With a .pkx open the target is clamped to the pair's extent.
  void Seek(std::int64_t offset, int whence);
  std::uint32_t Tell() const { return static_cast<std::uint32_t>(position_); }
  std::int64_t Position() const { return position_; }
  // Bytes transferred (size * count requested).
  std::size_t Read(void* buffer, std::size_t size, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t size, std::size_t count);
  // Cuts the pair to a logical size; at or below the boundary the .pkx is closed and deleted.
  bool Truncate(std::uint32_t logicalSize);

  bool IsOpen() const { return pck_ != nullptr; }
  bool HasCompanion() const { return pkx_ != nullptr; }
  std::int64_t PckSize() const { return pckSize_; }
  std::int64_t PkxSize() const { return pkxSize_; }
  const char* PckPath() const { return pckPath_; }
  const char* PkxPath() const { return pkxPath_; }

 private:
  char pckPath_[260] = {};
  char pkxPath_[260] = {};
  char streamMode_[32] = {};
  std::FILE* pck_ = nullptr;
  std::FILE* pkx_ = nullptr;
  std::int64_t pckSize_ = 0;
  std::int64_t pkxSize_ = 0;
  std::int64_t position_ = 0;
};

// The retry loops under Read and Write: bytes transferred, starting at the stream's position.
std::size_t ReadWithRetry(void* buffer, std::size_t length, std::FILE* stream);
std::size_t WriteWithRetry(const void* buffer, std::size_t length, std::FILE* stream);

}  // namespace lumvik::engine
