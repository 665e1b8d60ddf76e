// The source folder of apply and verify: every regular file below it becomes one package entry
// "<prefix>\<path below the folder>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pcktool/options.h"

namespace lumvik::pcktool {

// The size limit of one entry (exactly 512 MiB is allowed).
inline constexpr std::uint64_t kMaxEntryBytes = 0x20000000;
inline constexpr std::size_t kMaxSourceEntries = 200000;

enum class EntryAction { Unchanged = 0, Add = 1, Replace = 2 };

struct SourceEntry {
  std::wstring absolutePath;
  std::wstring relativeName;  // below the source folder, backslashes
  std::string pckName;        // code page 936
  std::uint64_t fileSize = 0;
  EntryAction action = EntryAction::Unchanged;
};

// A grow-only byte buffer, so one large allocation serves every entry of an operation.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::move(other.data_)), capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  // Room for n bytes (at least one); the contents are not kept.
  std::uint8_t* Reserve(std::uint64_t n);
  std::uint8_t* data() const { return data_.get(); }
  std::uint64_t capacity() const { return capacity_; }
  void Release() {
    data_.reset();
    capacity_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint64_t capacity_ = 0;
};

// The source list, sorted by pckName bytes; raises on every refusal.
std::vector<SourceEntry> ScanSource(const ToolOptions& options);

// The file's bytes into the buffer (fileSize of them); the file must still be a regular file of
// the scanned size.
std::uint8_t* ReadSourceFile(const SourceEntry& entry, ByteBuffer& buffer);

}  // namespace lumvik::pcktool
