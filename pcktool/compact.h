// Compaction: the staged pair rebuilt from scratch into a temporary pair beside it (unchanged
// entries copied in stored form, added and replaced ones from the source folder), proved by
// the SHA-256 of every stored blob and then by content against the source folder, and only then
// moved over the staged pair.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/sha256.h"
#include "pcktool/operations.h"

namespace lumvik::pcktool {

// A folder ".lumvik-compact-<pid>-<tick>-<n>" beside the staged .pck holding the temporary
// pair; everything in it is removed when it goes away.
class CompactionStage {
 public:
  using Clock = std::function<std::uint64_t()>;
  explicit CompactionStage(const std::wstring& stagedPack, const Clock& clock = {});
  ~CompactionStage();
  CompactionStage(const CompactionStage&) = delete;
  CompactionStage& operator=(const CompactionStage&) = delete;

  const std::wstring& directory() const { return directory_; }
  const std::wstring& pck() const { return pck_; }
  const std::wstring& pkx() const { return pkx_; }

 private:
  std::wstring directory_, pck_, pkx_;
};

struct CompactedEntry {
  std::string pckName;
  std::uint32_t entryLength = 0;
  std::uint32_t compressedLength = 0;
  Sha256Digest storedDigest{};
};

// The new pair being written: names taken so far, the predicted index size and the entries.
class CompactionWriter {
 public:
  // stage is open (created) with folder = prefix; folderPrefix is the prefix in code page 936.
  CompactionWriter(engine::MFilePackage& stage, std::string folderPrefix);

  // Raises on every failure; otherwise the entry is in the stage and in entries().
  void AddCompactedEntry(const std::string& pckName, const std::string& storedName,
                         const std::uint8_t* bytes, std::uint32_t entryLength,
                         std::uint32_t compressedLength);
  bool Holds(const std::string& key) const { return keys_.count(key) != 0; }
  const std::vector<CompactedEntry>& entries() const { return entries_; }
  std::uint64_t indexBytes() const { return indexBytes_; }
  void Reserve(std::size_t n) { entries_.reserve(n); }

 private:
  engine::MFilePackage& stage_;
  std::string folder_;  // as the package keeps it: lower case, ending in "\"
  std::unordered_set<std::string> keys_;
  std::uint64_t indexBytes_ = 0;
  std::vector<CompactedEntry> entries_;
};

// Run by apply (with --compact, or when the changes do not fit in place); closes the staged
// package itself. Raises on every failure; the staged pair is then as it was.
void CompactPackage(const ToolOptions& options, const std::vector<SourceEntry>& sources,
                    ScopedPackage& staged);

}  // namespace lumvik::pcktool
