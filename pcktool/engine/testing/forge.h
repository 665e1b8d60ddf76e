// Test-only: writes package pairs byte for byte with the engine's own record encoders, including
// pairs no writer would make (no size header, duplicate names, raw or bogus records, count and
// length bombs, names without a NUL, offsets past the end). Large pairs are sparse: the gap
// before the entries is never written, so a pair reaching the split or 4 GiB costs a few KiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/scratch_folder.h"

namespace lumvik::engine::testing {

// The tests' fresh folders on C:, deleted with their contents afterwards.
using lumvik::testing::ScratchFolder;

struct ForgeEntry {
  enum class Record { kWriterRule, kRaw, kCustom };

  std::string name;                     // the name field's bytes (zero-filled to 260)
  std::string content;                  // the entry's content
  bool compress = false;                // store content as a level-1 zlib stream
  Record record = Record::kWriterRule;  // compressed when shorter (as writers do), or raw 276
  std::string customData;               // record data for kCustom
  bool unterminatedName = false;        // fill all 260 name bytes, no NUL
  std::optional<std::uint32_t> offset;  // recorded entryOffset (default: where the bytes are)
  std::optional<std::uint32_t> entryLength;
  std::optional<std::uint32_t> compressedLength;
  std::optional<std::uint32_t> recordLength;  // the length the record head claims
  bool badCheckWord = false;
};

// An entry of this name and content, stored raw or as a zlib stream.
ForgeEntry Entry(std::string name, std::string content, bool compress = false);

struct PairRecipe {
  bool sizeHeader = true;
  bool oneTagWrong = false;         // a size header with only its first tag right
  std::uint64_t gapBeforeData = 0;  // sparse bytes between the data start and the entries
  std::vector<ForgeEntry> entries;
  std::uint32_t headerVersion = 0x20002;
  std::uint32_t tailVersion = 0x20002;
  bool encrypt = false;
  bool dropTitle = false;  // a description without the package title text
  bool badGuard = false;
  std::optional<std::uint32_t> entryCount;     // what the tail claims
  std::optional<std::uint32_t> indexPosition;  // what the header points to (plain)
  std::optional<std::uint32_t> logicalSize;    // what the size header claims
  std::uint32_t bytesPastEnd = 0;              // garbage behind the logical end
  std::uint32_t cutPhysical = 0;               // bytes cut from the physical end
  bool writePkxWhenEmpty = false;              // make an empty .pkx although no byte lies there
};

struct ForgedPair {
  std::uint64_t logicalSize;  // as laid out (not as claimed)
  std::uint32_t indexPosition;
  std::vector<std::uint32_t> offsets;  // where each entry's stored bytes lie
};

ForgedPair ForgePair(const std::string& pckPath, const PairRecipe& recipe);

// The .pkx beside a .pck path.
std::string PkxPathOf(const std::string& pckPath);
std::string ReadWholeFile(const std::string& path);
std::int64_t FileSizeOf(const std::string& path);  // -1 when missing
bool PathExists(const std::string& path);
// Reads logical bytes of a pair (both files), for checks on what a writer left.
std::string ReadLogical(const std::string& pckPath, std::uint64_t offset, std::uint32_t length);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// A file of this size whose bytes were never written (sparse), with `tail` at its end.
void MakeSparseFile(const std::string& path, std::uint64_t size, const std::string& tail = {});

// Attaches an engine log in the folder for the test's lifetime; Text() is what it got so far.
class LogCapture {
 public:
  explicit LogCapture(const ScratchFolder& folder);
  ~LogCapture();
  std::string Text() const;
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

 private:
  std::string path_;
};

// Two distinct names with the same file id (found by a birthday search over numbered names).
std::pair<std::string, std::string> CollidingNames();

}  // namespace lumvik::engine::testing
