/*
 * Checks a package pair before any index record is read, then reads the records one at a time.
 * ReadPairFrame runs its checks in a fixed order: size header and logical size, the .pkx
 * companion, tail and version, title, encrypt flag, guard words, and the index bounds. The filled
 * PairFrame gives IndexRecordReader its start and end. The reader slides a buffer along the index
 * and turns each masked, checked record into a PackFileEntry, inflating it when needed. Report and
 * WriteBadEntryData turn failures into log lines and dump files.
 */
#include "pcktool/engine/pack_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/memory.h"
#include "pcktool/engine/pack_setup.h"
#include "pcktool/engine/split_file.h"
#include "pcktool/engine/zlib_buffers.h"

namespace lumvik::engine {
namespace {

// No writer stores a record above 276 bytes; a longer one cannot be a real entry.
constexpr std::uint32_t kMaxRecordData = 1048576;
// The window holds the largest accepted record plus its head, so Fill never needs more room than
// one record.
constexpr std::uint32_t kWindowBytes = kMaxRecordData + kIndexRecordHeadBytes;

// True only when all `length` bytes came back; a seek past the end shows up as a short read.
bool ReadAt(MSplitPackFile* file, std::uint32_t offset, void* buffer, std::uint32_t length) {
  file->Seek(offset, SEEK_SET);
  return file->Read(buffer, 1, length) == length;
}

}  // namespace

// The frame is reset first and filled as each check passes, so after a false return it may hold
// partial values; callers use it only on success.
bool ReadPairFrame(MSplitPackFile* file, const char* path, bool encrypt, const char* who,
                   PairFrame* frame) {
  *frame = PairFrame{};
  std::uint8_t head[kSizeHeaderBytes] = {};
  file->Seek(0, SEEK_SET);
  // A file shorter than the header still gets the zeroed bytes decoded, but hasSizeHeader also
  // needs the full read.
  bool full = file->Read(head, 1, sizeof head) == sizeof head;
  frame->sizeHeader = DecodeSizeHeader(head);
  frame->hasSizeHeader = full && IsSizeHeader(frame->sizeHeader);

  std::int64_t pck = file->PckSize();
  std::uint32_t logical;
  if (frame->hasSizeHeader) {
    logical = frame->sizeHeader.logicalSize;
    if (logical >= kPackSplitBoundary) {
      // A pair that ends exactly at the split has no logical byte in the .pkx: it opens without
      // one (under "r+b" an empty one is made for the writes to come). Past the split the .pkx
      // must be there; a missing one is never made up. A .pck short of the split is refused
      // first, so a refused pair never gets a companion made for it.
      bool needed = logical > kPackSplitBoundary;
      if (needed && !af_FileExists(file->PkxPath())) {
        EngineReport("%s, Can not open file [%s]", who, file->PkxPath());
        return false;
      }
      if (pck < kPackSplitBoundary) {
        EngineReport("%s, Package is shorter than its logical size [%s], offset=%u", who, path,
                     logical);
        return false;
      }
      // A companion is optional only when the pair ends exactly at the split.
      if (!file->OpenCompanion(logical) && needed) {
        EngineReport("%s, Can not open file [%s]", who, file->PkxPath());
        return false;
      }
    }
  } else {
    // Without a size header, the .pck length itself is the logical size, so it must fit the u32
    // limit.
    if (pck > static_cast<std::int64_t>(kMaxLogicalSize)) {
      EngineReport("%s, Package is too large [%s]", who, path);
      return false;
    }
    logical = static_cast<std::uint32_t>(pck);
  }
  // The logical size must at least hold the tail; this also keeps tailAt below from wrapping.
  if (logical < kPackTailBytes) {
    EngineReport("%s, Package is too short [%s], offset=%u", who, path, logical);
    return false;
  }
  if (frame->hasSizeHeader) {
    // Up to the split, the .pck alone must reach the logical size. Past it, the .pck must reach
    // the split and the .pkx must hold the rest; for example, a logical size of boundary + 100
    // needs a .pkx of at least 100 bytes.
    bool present = logical <= kPackSplitBoundary
                       ? pck >= logical
                       : pck >= kPackSplitBoundary &&
                             file->PkxSize() >= std::int64_t{logical} - kPackSplitBoundary;
    if (!present) {
      EngineReport("%s, Package is shorter than its logical size [%s], offset=%u", who, path,
                   logical);
      return false;
    }
  }
  frame->logicalSize = logical;

  std::uint8_t tail[kPackTailBytes];
  std::uint32_t tailAt = logical - static_cast<std::uint32_t>(kPackTailBytes);
  if (!ReadAt(file, tailAt, tail, sizeof tail)) {
    EngineReport("%s, Can not read file [%s]", who, path);
    return false;
  }
  std::uint32_t version = GetU32(tail + 276);
  if (version != kFormatVersion && version != kFormatVersionOld) {
    EngineReport("%s, Incorrect version [%s], offset=%u, version=0x%08x", who, path, logical - 4,
                 version);
    return false;
  }
  frame->entryCount = GetU32(tail + 272);
  frame->header = DecodePackHeader(tail);
  if (!HasPackTitle(frame->header)) return false;
  SetBanner(&frame->header);
  // The flag must match in both directions: an unencrypted pair opened with encrypt set is refused
  // too.
  if (((frame->header.packFlags & kEncryptFlag) != 0) != encrypt) {
    EngineReport("%s, wrong encrypt flag", who);
    return false;
  }
  const PackAlgorithmValues& values = CurrentPackAlgorithm();
  // The stored index offset is XOR-masked, and the mask of the current algorithm gives the plain
  // position. A pair written under other algorithm values fails the guard check just below.
  std::uint32_t indexAt = frame->header.indexOffset ^ values.indexMask;
  if (frame->header.guard1 != values.guard1 || frame->header.guard2 != values.guard2) {
    EngineReport("%s, GuardBytes corrupted [%s]", who, path);
    return false;
  }
  // The index lies between the data start and the tail, and every record takes 8 bytes at least:
  // a count or position that says otherwise is refused before anything is allocated for it.
  std::uint32_t dataStart = frame->hasSizeHeader ? static_cast<std::uint32_t>(kSizeHeaderBytes) : 0;
  // For example, tailAt 1000 and indexAt 600 leave 400 bytes, which allows at most 50 records of 8
  // bytes.
  if (indexAt < dataStart || indexAt > tailAt ||
      frame->entryCount > (tailAt - indexAt) / kIndexRecordHeadBytes) {
    EngineReport("%s, Index is out of range [%s]", who, path);
    return false;
  }
  frame->header.indexOffset = indexAt;
  frame->indexPosition = indexAt;
  frame->indexEnd = tailAt;
  return true;
}

// Capacity is the smaller of the full window and the index length, so a short index never costs 1
// MiB. The buffer itself is allocated only on the first Fill.
IndexRecordReader::IndexRecordReader(MSplitPackFile* file, const PairFrame& frame)
    : file_(file), next_(frame.indexPosition), end_(frame.indexEnd) {
  capacity_ = std::min<std::uint32_t>(kWindowBytes, end_ - next_);
}

IndexRecordReader::~IndexRecordReader() { MMemFree(window_); }

// Makes `need` unread bytes available. Unread bytes move to the front, then as much as fits is
// read, never past end_. A short read, or too little index left, returns false.
bool IndexRecordReader::Fill(std::uint32_t need) {
  std::uint32_t unread = filled_ - begin_;
  if (unread >= need) return true;
  if (!window_) {
    // At least one byte is allocated even for an empty index, so a non-null window_ lets Next tell
    // a read error from a failed allocation.
    window_ = static_cast<std::uint8_t*>(MMemAlloc(std::max<std::uint32_t>(capacity_, 1)));
    if (!window_) return false;
  }
  std::memmove(window_, window_ + begin_, unread);
  begin_ = 0;
  filled_ = unread;
  std::uint32_t room = std::min(capacity_ - filled_, end_ - next_);
  file_->Seek(next_, SEEK_SET);
  if (file_->Read(window_ + filled_, 1, room) != room) return false;
  filled_ += room;
  next_ += room;
  return filled_ >= need;
}

// Each record is an 8-byte head followed by its data. The head is a masked length and a check
// word, and the check word XOR checkMask must equal the masked length. Data of exactly
// kFileEntryBytes is a raw entry; any other length is zlib data that must inflate to exactly
// kFileEntryBytes.
IndexRecordReader::Result IndexRecordReader::Next(const std::uint8_t** data, std::uint32_t* length,
                                                  PackFileEntry* entry) {
  // Counts both the bytes still in the window and the bytes not yet read from the file.
  auto remaining = [&] { return (end_ - next_) + (filled_ - begin_); };
  if (remaining() < kIndexRecordHeadBytes) return kOutOfRange;
  if (!Fill(kIndexRecordHeadBytes)) return window_ ? kReadError : kNoMemory;
  const PackAlgorithmValues& values = CurrentPackAlgorithm();
  std::uint32_t masked = GetU32(window_ + begin_);
  std::uint32_t check = GetU32(window_ + begin_ + 4);
  if ((check ^ values.checkMask) != masked) return kCheckError;
  std::uint32_t n = masked ^ values.indexMask;
  begin_ += kIndexRecordHeadBytes;
  // By now the head is consumed, so n is measured against the bytes after it.
  if (n > remaining()) return kOutOfRange;
  if (n > kMaxRecordData) return kDecodeError;
  if (!Fill(n)) return kReadError;
  const std::uint8_t* record = window_ + begin_;
  if (n == kFileEntryBytes) {
    *entry = DecodeFileEntry(record);
  } else {
    std::uint8_t inflated[kFileEntryBytes + 1];
    std::uint32_t produced = sizeof inflated;  // one byte more shows a record that inflates long
    if (InflateBuffer(record, n, inflated, &produced) != kZlibOk || produced != kFileEntryBytes)
      return kDecodeError;
    *entry = DecodeFileEntry(inflated);
  }
  // A name field with no terminator within it is refused.
  if (!std::memchr(entry->entryName, 0, kEntryNameField)) return kBadName;
  *data = record;
  *length = n;
  begin_ += n;
  return kOk;
}

// Each call truncates and replaces the previous dump. The path is relative to the working
// directory, not to the base directory.
void WriteBadEntryData(const void* bytes, std::uint32_t length) {
  std::FILE* f = std::fopen("logs\\bad.dat", "wb");
  if (!f) return;
  std::fwrite(bytes, 1, length, f);
  std::fclose(f);
}

// kOk reports nothing. Every other result writes one line naming `who`, and the path where the
// message has one.
void IndexRecordReader::Report(Result result, const char* who, const char* path) {
  switch (result) {
    case kOk:
      break;
    case kCheckError:
      EngineReport("%s, Check Byte Error!", who);
      break;
    case kOutOfRange:
      EngineReport("%s, Index is out of range [%s]", who, path);
      break;
    case kNoMemory:
      EngineReport("%s, Not enough memory !", who);
      break;
    case kDecodeError:
      EngineReport("%s, decode file entry fail!", who);
      break;
    case kReadError:
      EngineReport("%s, Can not read file [%s]", who, path);
      break;
    case kBadName:
      EngineReport("%s, Bad file entry name [%s]", who, path);
      break;
  }
}

}  // namespace lumvik::engine
