// The reading rules both package classes share: the checks of a pair's size header, tail and
// header in their order, and a bounded reader of the index records. Internal to the engine.
#pragma once

#include <cstdint>

#include "pcktool/engine/pack_format.h"

namespace lumvik::engine {

class MSplitPackFile;

struct PairFrame {
  bool hasSizeHeader = false;
  SizeHeader sizeHeader{};
  PackHeader header{};  // description replaced by the banner; indexOffset holds the plain position
  std::uint32_t logicalSize = 0;
  std::uint32_t indexPosition = 0;
  std::uint32_t indexEnd = 0;  // where the tail starts
  std::uint32_t entryCount = 0;
};

// Reads and checks everything but the records, opening the .pkx when the pair needs it. Every
// failure is reported in the words of `who` (e.g. "MFilePackage::Open()").
bool ReadPairFrame(MSplitPackFile* file, const char* path, bool encrypt, const char* who,
                   PairFrame* frame);

// Reads the index records one by one through a 1 MiB window, never past the tail.
class IndexRecordReader {
 public:
  enum Result { kOk, kCheckError, kOutOfRange, kNoMemory, kDecodeError, kReadError, kBadName };

  IndexRecordReader(MSplitPackFile* file, const PairFrame& frame);
  ~IndexRecordReader();
  IndexRecordReader(const IndexRecordReader&) = delete;
  IndexRecordReader& operator=(const IndexRecordReader&) = delete;

  // The next record's data (valid until the next call) and its decoded entry, name as stored.
  Result Next(const std::uint8_t** data, std::uint32_t* length, PackFileEntry* entry);
  // Reports a failed Next in the words of `who`.
  static void Report(Result result, const char* who, const char* path);

 private:
  bool Fill(std::uint32_t need);

  MSplitPackFile* file_;
  std::uint32_t next_;  // logical offset of the first byte not yet in the window
  std::uint32_t end_;
  std::uint8_t* window_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t begin_ = 0;  // unread bytes are window_[begin_, filled_)
  std::uint32_t filled_ = 0;
};

// Writes the stored bytes of an entry that failed to inflate to "logs\bad.dat" under the current
// folder (skipped when that cannot be created).
void WriteBadEntryData(const void* bytes, std::uint32_t length);

}  // namespace lumvik::engine
