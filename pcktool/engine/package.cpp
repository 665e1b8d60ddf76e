/*
 * Reads and writes one package pair through MSplitPackFile. OpenExisting loads every index record
 * into entryTable_, holding decoded entries, and entryCaches_, holding record bytes, then builds
 * the name tree used by FindIndex. While the package is open, header_.indexOffset marks where the
 * next data goes. Append and replace write data there, advance it, and update both tables. Close
 * writes the cached records as the new index, then the tail, cuts the file, and writes the size
 * header last. Reads look up a row, check its range, read under a lock, unscramble, and inflate.
 */
#include "pcktool/engine/package.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/memory.h"
#include "pcktool/engine/pack_reader.h"
#include "pcktool/engine/pack_setup.h"
#include "pcktool/engine/zlib_buffers.h"

namespace lumvik::engine {
namespace {

// Room for the largest record plus its head. WriteIndex flushes whenever the next record would not
// fit.
constexpr std::size_t kIndexBufferBytes = 1048576 + kIndexRecordHeadBytes;
// Longest name accepted before normalisation; normalising only ever shortens a name.
constexpr std::size_t kMaxRawName = 1023;

}  // namespace

// ---- names ----

void PreparePackageFolder(const char* folder, char* out) {
  // Folds ASCII case, normalises, and ends a non-empty folder with one backslash; "PFX" becomes
  // "pfx\". The length cap leaves room for that backslash and the terminator.
  std::size_t n = strnlen(folder, kMaxEntryName - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = FoldAscii(folder[i]);
  out[n] = '\0';
  NormalizeEntryName(out);
  n = std::strlen(out);
  // An empty folder stays empty, so no prefix is ever stripped.
  if (n > 0 && out[n - 1] != '\\') {
    out[n] = '\\';
    out[n + 1] = '\0';
  }
}

// Refuses a null name, or one longer than kMaxRawName, before copying. After normalising, it
// removes the folder prefix when stripping is on. The result must still fit kMaxEntryName.
bool MFilePackage::PrepareName(const char* name, char* out) const {
  if (!name) return false;
  std::size_t n = std::strlen(name);
  if (n > kMaxRawName) return false;
  char copy[kMaxRawName + 1];
  std::memcpy(copy, name, n + 1);
  NormalizeEntryName(copy);
  const char* rest = copy;
  if (stripFolder_) {
    std::size_t f = std::strlen(folder_);
    bool prefix = true;
    for (std::size_t i = 0; i < f && prefix; ++i)
      prefix = copy[i] && FoldAscii(copy[i]) == folder_[i];
    if (prefix) {
      rest = copy + f;
      if (*rest == '\\') ++rest;
    }
  }
  std::size_t len = std::strlen(rest);
  if (len > kMaxEntryName) return false;
  std::memcpy(out, rest, len + 1);
  return true;
}

// ---- open and close ----

MFilePackage::MFilePackage() = default;

MFilePackage::~MFilePackage() { Release(); }

bool MFilePackage::Open(const char* path, const char* folder, std::uint32_t mode, bool encrypt,
                        bool stripFolder) {
  // A second Open on an open object is refused and leaves the first pair untouched.
  if (pairFile_) {
    EngineReport("MFilePackage::Open(), Package is already open [%s]", packPath_);
    return false;
  }
  char full[260];
  // A null path becomes an empty one, which both open paths then refuse.
  af_MakeFullPath(full, path ? path : "");
  stripFolder_ = stripFolder;
  PreparePackageFolder(folder ? folder : "", folder_);
  if (mode == kOpenExisting) return OpenExisting(full, encrypt);
  if (mode == kCreateNew) return CreateNew(full, encrypt);
  EngineReport("MFilePackage::Open(), Unknown open mode [%d]!", static_cast<int>(mode));
  return false;
}

// The file is truncated or created with a size header, but nothing is written to it until Close,
// which always writes for kCreateNew.
bool MFilePackage::CreateNew(const char* fullPath, bool encrypt) {
  pairFile_ = new (std::nothrow) MSplitPackFile();
  // "w+b": entries appended to a new pair can be read back before it is closed.
  if (!pairFile_ || !fullPath[0] || !pairFile_->Open(fullPath, "w+b")) {
    EngineReport("MFilePackage::Open(), Can not create file [%s]", fullPath);
    delete pairFile_;
    pairFile_ = nullptr;
    return false;
  }
  readOnly_ = false;
  std::strcpy(packPath_, fullPath);
  hasSizeHeader_ = true;
  sizeHeader_ = {kSizeTag1, 0, kSizeTag2};
  header_ = NewPackHeader(static_cast<std::uint32_t>(kSizeHeaderBytes), encrypt);
  openMode_ = kCreateNew;
  openedSize_ = 0;
  indexBytes_ = 0;
  dirty_ = false;
  return true;
}

// Tries read-write first and falls back to read-only. readOnly_ then makes every append and
// replace fail.
bool MFilePackage::OpenExisting(const char* fullPath, bool encrypt) {
  pairFile_ = new (std::nothrow) MSplitPackFile();
  if (!pairFile_) {
    EngineReport("MFilePackage::Open(), Not enough memory!");
    return false;
  }
  readOnly_ = false;
  if (!fullPath[0] || !pairFile_->Open(fullPath, "r+b")) {
    readOnly_ = true;
    if (!fullPath[0] || !pairFile_->Open(fullPath, "rb")) {
      EngineReport("MFilePackage::Open(), Can not open file [%s]", fullPath);
      delete pairFile_;
      pairFile_ = nullptr;
      readOnly_ = false;
      return false;
    }
  }
  std::strcpy(packPath_, fullPath);
  const char* who = "MFilePackage::Open()";
  PairFrame frame;
  if (!ReadPairFrame(pairFile_, packPath_, encrypt, who, &frame)) {
    Release();
    return false;
  }
  int count = static_cast<int>(frame.entryCount);  // bounded by the index bytes present
  // Both tables are reserved for every row before the loop, so the Add calls inside it do not need
  // to grow them.
  if (!entryTable_.Reserve(count) || !entryCaches_.Reserve(count)) {
    EngineReport("%s, Not enough memory!", who);
    Release();
    return false;
  }
  IndexRecordReader records(pairFile_, frame);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* data;
    std::uint32_t n;
    PackFileEntry decoded;
    if (auto r = records.Next(&data, &n, &decoded); r != IndexRecordReader::kOk) {
      IndexRecordReader::Report(r, who, packPath_);
      Release();
      return false;
    }
    // The cache keeps a compressed record as read; a raw one is compressed when that is shorter.
    std::uint8_t packed[kFileEntryBytes];
    const std::uint8_t* keep = data;
    std::uint32_t keepSize = n;
    if (n == kFileEntryBytes) {
      std::uint32_t m = kFileEntryBytes;
      // A record is cached in deflated form only when that is strictly shorter. The reader accepts
      // both forms, since any length other than kFileEntryBytes means inflate.
      if (DeflateBuffer(data, n, packed, &m) == kZlibOk && m < kFileEntryBytes) {
        keep = packed;
        keepSize = m;
      }
    }
    auto* fe = static_cast<FILEENTRY*>(MMemAlloc(sizeof(FILEENTRY)));
    auto* cache = static_cast<FILEENTRYCACHE*>(MMemAlloc(sizeof(FILEENTRYCACHE)));
    auto* bytes = static_cast<std::uint8_t*>(MMemAlloc(keepSize));
    if (!fe || !cache || !bytes) {
      MMemFree(fe);
      MMemFree(cache);
      MMemFree(bytes);
      EngineReport("%s, Not enough memory!", who);
      Release();
      return false;
    }
    *fe = decoded;
    // The tree and lookups use the normalised name, while the cached record keeps the bytes as
    // they were read.
    NormalizeEntryName(fe->entryName);
    std::memcpy(bytes, keep, keepSize);
    *cache = {keepSize, bytes};
    entryTable_.Add(fe);
    entryCaches_.Add(cache);
    // Adds up exactly what WriteIndex will write for this row: head plus cached record.
    indexBytes_ += kIndexRecordHeadBytes + keepSize;
  }
  // The tree is built in row order once all rows are loaded. For a repeated name, the first row
  // stays the one lookups return. The later row stays in both tables, unreachable, and is still
  // written back on Close.
  ClearTree();
  for (int i = 0; i < count; ++i)
    InsertFileToDir(static_cast<FILEENTRY*>(entryTable_.At(i))->entryName, i);
  header_ = frame.header;
  hasSizeHeader_ = frame.hasSizeHeader;
  sizeHeader_ = frame.sizeHeader;
  // With a size header, new data goes after the old tail, so the old index and tail remain
  // readable until Close. Without one, new data starts at the old index position and writes over
  // it.
  header_.indexOffset = hasSizeHeader_ ? frame.logicalSize : frame.indexPosition;
  // InRange uses this to allow reads of entries present when the pair was opened.
  openedSize_ = frame.logicalSize;
  openMode_ = kOpenExisting;
  dirty_ = false;
  return true;
}

// Frees every row and cache and resets the flags. header_ and packPath_ keep their last values.
void MFilePackage::Release() {
  if (pairFile_) {
    pairFile_->Close();
    delete pairFile_;
    pairFile_ = nullptr;
  }
  for (int i = 0; i < entryTable_.Count(); ++i) MMemFree(entryTable_.At(i));
  for (int i = 0; i < entryCaches_.Count(); ++i) {
    auto* cache = static_cast<FILEENTRYCACHE*>(entryCaches_.At(i));
    if (cache) MMemFree(cache->data);
    MMemFree(cache);
  }
  entryTable_.Clear();
  entryCaches_.Clear();
  ClearTree();
  readOnly_ = false;
  dirty_ = false;
  indexBytes_ = 0;
  openedSize_ = 0;
}

// Writes each cached record, as head plus bytes, starting at header_.indexOffset, batched through
// one buffer. Returns the byte count, or -1 on a failed allocation or write.
std::int64_t MFilePackage::WriteIndex() {
  auto* buffer = static_cast<std::uint8_t*>(MMemAlloc(kIndexBufferBytes));
  if (!buffer) return -1;
  pairFile_->Seek(header_.indexOffset, SEEK_SET);
  std::size_t pending = 0;
  std::int64_t total = 0;
  bool ok = true;
  for (int i = 0; i < entryCaches_.Count() && ok; ++i) {
    const auto* cache = static_cast<const FILEENTRYCACHE*>(entryCaches_.At(i));
    std::size_t record = kIndexRecordHeadBytes + cache->size;
    if (pending + record > kIndexBufferBytes) {
      ok = pairFile_->Write(buffer, 1, pending) == pending;
      pending = 0;
    }
    EncodeIndexRecordHead(cache->size, buffer + pending);
    std::memcpy(buffer + pending + kIndexRecordHeadBytes, cache->data, cache->size);
    pending += record;
    total += static_cast<std::int64_t>(record);
  }
  if (ok && pending) ok = pairFile_->Write(buffer, 1, pending) == pending;
  MMemFree(buffer);
  return ok ? total : -1;
}

bool MFilePackage::WriteTail() {
  PackHeader h = header_;
  // Masks the offset again, the reverse of the XOR in ReadPairFrame.
  h.indexOffset = header_.indexOffset ^ CurrentPackAlgorithm().indexMask;
  std::uint8_t tail[kPackTailBytes];
  // The count covers every row, including unreachable duplicates.
  EncodePackTail(h, static_cast<std::uint32_t>(entryTable_.Count()), header_.formatVersion, tail);
  return pairFile_->Write(tail, 1, sizeof tail) == sizeof tail;
}

bool MFilePackage::Close() {
  if (!pairFile_) return true;
  // A pair opened and only read is closed without writing anything.
  if (openMode_ == kCreateNew || dirty_) {
    // For example, data ending at 1000 and 300 index bytes give 1300 plus the tail.
    std::uint64_t newSize = std::uint64_t{header_.indexOffset} + indexBytes_ + kPackTailBytes;
    if (newSize > kMaxLogicalSize || WriteIndex() < 0 || !WriteTail()) {
      EngineReport("MFilePackage::Close(), Can not write index [%s]", packPath_);
      // On any failure, Close returns false without releasing, so the pair stays open.
      return false;
    }
    // Bytes past the new tail (an older index, a write that failed) go; the size header is
    // rewritten last, so until then the previous index and tail stay the readable ones.
    if (!pairFile_->Truncate(static_cast<std::uint32_t>(newSize))) {
      EngineReport("MFilePackage::Close(), Can not cut file [%s]", packPath_);
      return false;
    }
    if (hasSizeHeader_) {
      sizeHeader_.logicalSize = static_cast<std::uint32_t>(newSize);
      std::uint8_t head[kSizeHeaderBytes];
      EncodeSizeHeader(sizeHeader_, head);
      pairFile_->Seek(0, SEEK_SET);
      if (pairFile_->Write(head, 1, sizeof head) != sizeof head) {
        EngineReport("MFilePackage::Close(), Can not write size header [%s]", packPath_);
        return false;
      }
    }
    dirty_ = false;
  }
  Release();
  return true;
}

// ---- writing entries ----

bool MFilePackage::FitsLogicalLimit(std::uint64_t dataGrowth, std::int64_t indexGrowth) const {
  // Offsets are u32; a pair without a size header is read from the .pck alone, so it must also
  // stay within the .pck.
  std::uint64_t limit = hasSizeHeader_ ? kMaxLogicalSize : kPackSplitBoundary;
  // indexGrowth may be negative when a replacement record is shorter than the cached one.
  std::uint64_t size =
      std::uint64_t{header_.indexOffset} + dataGrowth +
      static_cast<std::uint64_t>(static_cast<std::int64_t>(indexBytes_) + indexGrowth) +
      kPackTailBytes;
  return size <= limit;
}

bool MFilePackage::StoreBytes(const void* storedBytes, std::uint32_t compressedLength) {
  dirty_ = true;  // even a failed write may have overwritten an index that Close must restore
  // Data always goes to the current data end. Callers move that end only after the write succeeds.
  pairFile_->Seek(header_.indexOffset, SEEK_SET);
  if (!IsEncrypted()) return pairFile_->Write(storedBytes, 1, compressedLength) == compressedLength;
  // The caller's bytes stay as they are: the scrambled form is made in a copy.
  auto* copy = static_cast<std::uint8_t*>(MMemTempAlloc(compressedLength));
  if (!copy) return false;
  std::memcpy(copy, storedBytes, compressedLength);
  ScrambleData(copy, compressedLength);
  bool ok = pairFile_->Write(copy, 1, compressedLength) == compressedLength;
  MMemTempFree(copy);
  return ok;
}

// An existing name is refused before any compression work. The deflated form is stored only when
// it is strictly shorter. Otherwise the raw bytes go in with compressedLength equal to length,
// which ReadFile treats as raw.
bool MFilePackage::AppendFile(const char* name, const void* data, std::uint32_t length,
                              bool compress) {
  if (!pairFile_) return false;
  if (readOnly_) {
    EngineReport("MFilePackage::AppendFile(), Read only package, can not append!");
    return false;
  }
  FILEENTRY existing;
  if (GetFileEntry(name, &existing)) {
    EngineReport("MFilePackage::AppendFile(), file entry [%s] already exist!", name);
    return false;
  }
  if (!compress) return AppendFileCompressed(name, data, length, length);
  auto* packed = static_cast<std::uint8_t*>(MMemAlloc(length));
  if (!packed) return false;
  std::uint32_t packedLength = length;
  bool ok = DeflateBuffer(data, length, packed, &packedLength) == kZlibOk && packedLength < length
                ? AppendFileCompressed(name, packed, length, packedLength)
                : AppendFileCompressed(name, data, length, length);
  MMemFree(packed);
  return ok;
}

// Stores bytes that are already in their final form. The steps run in a fixed order: name, length,
// tree check, size limit, allocations, write, tables, tree insert. The data end and index size
// move only after all of them succeed.
bool MFilePackage::AppendFileCompressed(const char* name, const void* storedBytes,
                                        std::uint32_t entryLength, std::uint32_t compressedLength) {
  if (!pairFile_) return false;
  if (readOnly_) {
    EngineReport("MFilePackage::AppendFile(), Read only package, can not append!");
    return false;
  }
  char prepared[kEntryNameField];
  if (!PrepareName(name, prepared)) {
    EngineReport("MFilePackage::AppendFile(), Invalid File Entry!");
    return false;
  }
  // Entries whose stored length exceeds the split boundary are refused here; GetFileEntry reports
  // them and zeroes their lengths.
  if (compressedLength > kPackSplitBoundary) {
    EngineReport("CheckFileEntryValid, file entry [%s]'s length is not correct!", prepared);
    EngineReport("MFilePackage::AppendFile(), Invalid File Entry!");
    return false;
  }
  // The name must become reachable: nothing is written for one that is taken, empty, or that
  // runs through an existing entry as if it were a folder.
  switch (CheckInsert(prepared)) {
    case InsertResult::kInserted:
      break;
    case InsertResult::kExists:
      EngineReport("MFilePackage::AppendFile(), file entry [%s] already exist!", prepared);
      return false;
    case InsertResult::kConflict:
      EngineReport("MFilePackage::InsertFileToDir(), Directory conflict:%s", prepared);
      return false;
    default:
      EngineReport("MFilePackage::AppendFile(), Invalid File Entry!");
      return false;
  }
  FILEENTRY fe{};
  std::strcpy(fe.entryName, prepared);
  fe.entryOffset = header_.indexOffset;
  fe.entryLength = entryLength;
  fe.compressedLength = compressedLength;
  std::uint8_t record[kFileEntryBytes];
  // Returns either the raw entry size or a shorter deflated size, so it fits the kFileEntryBytes
  // buffer.
  std::uint32_t recordSize = EncodeIndexRecordData(fe, record);
  if (!FitsLogicalLimit(compressedLength, kIndexRecordHeadBytes + recordSize)) {
    EngineReport("MFilePackage::AppendFile(), Package would exceed its size limit [%s]", packPath_);
    return false;
  }
  auto* entryCopy = static_cast<FILEENTRY*>(MMemAlloc(sizeof(FILEENTRY)));
  auto* cache = static_cast<FILEENTRYCACHE*>(MMemAlloc(sizeof(FILEENTRYCACHE)));
  auto* cacheData = static_cast<std::uint8_t*>(MMemAlloc(recordSize));
  // Room in both tables is reserved before the write, so adding the row cannot fail once the bytes
  // are in the file.
  bool room = entryCopy && cache && cacheData && entryTable_.Reserve(1) && entryCaches_.Reserve(1);
  if (!room) {
    MMemFree(entryCopy);
    MMemFree(cache);
    MMemFree(cacheData);
    EngineReport("MFilePackage::AppendFile(), Not enough memory!");
    return false;
  }
  if (!StoreBytes(storedBytes, compressedLength)) {
    MMemFree(entryCopy);
    MMemFree(cache);
    MMemFree(cacheData);
    EngineReport("MFilePackage::AppendFile(), Can not write file [%s]", packPath_);
    return false;
  }
  *entryCopy = fe;
  std::memcpy(cacheData, record, recordSize);
  *cache = {recordSize, cacheData};
  int index = entryTable_.Count();
  entryTable_.Add(entryCopy);
  entryCaches_.Add(cache);
  // When the insert fails, the row comes out again and the data end is not advanced, so the next
  // write reuses that space.
  if (InsertFileToDir(prepared, index) != InsertResult::kInserted) {
    entryTable_.RemoveLast();
    entryCaches_.RemoveLast();
    MMemFree(entryCopy);
    MMemFree(cache);
    MMemFree(cacheData);
    EngineReport("MFilePackage::AppendFile(), Not enough memory!");
    return false;
  }
  header_.indexOffset += compressedLength;
  indexBytes_ += kIndexRecordHeadBytes + recordSize;
  return true;
}

// Chooses between deflated and raw storage the same way as AppendFile, but needs the name to exist
// already.
bool MFilePackage::ReplaceFile(const char* name, const void* data, std::uint32_t length,
                               bool compress) {
  if (!compress) return ReplaceFileCompressed(name, data, length, length);
  auto* packed = static_cast<std::uint8_t*>(MMemAlloc(length));
  if (!packed) return false;
  std::uint32_t packedLength = length;
  bool ok = DeflateBuffer(data, length, packed, &packedLength) == kZlibOk && packedLength < length
                ? ReplaceFileCompressed(name, packed, length, packedLength)
                : ReplaceFileCompressed(name, data, length, length);
  MMemFree(packed);
  return ok;
}

// New data is always written at the data end. The old bytes stay in the file, no longer
// referenced. The row keeps its name and its position in both tables; only offset, lengths and
// cached record change.
bool MFilePackage::ReplaceFileCompressed(const char* name, const void* storedBytes,
                                         std::uint32_t entryLength,
                                         std::uint32_t compressedLength) {
  if (!pairFile_) return false;
  if (readOnly_) {
    EngineReport("MFilePackage::ReplaceFileCompressed(), Read only package, can not replace!");
    return false;
  }
  char prepared[kEntryNameField];
  // Finds the reachable row, which is the first occurrence of a repeated name.
  int index = PrepareName(name, prepared) ? FindIndex(prepared) : -1;
  if (index < 0) {
    EngineReport("MFilePackage::ReplaceFile(), Can not find file %s", name);
    return false;
  }
  if (compressedLength > kPackSplitBoundary) {
    EngineReport("CheckFileEntryValid, file entry [%s]'s length is not correct!", prepared);
    EngineReport("MFilePackage::ReplaceFile(), Invalid File Entry");
    return false;
  }
  auto* fe = static_cast<FILEENTRY*>(entryTable_.At(index));
  auto* cache = static_cast<FILEENTRYCACHE*>(entryCaches_.At(index));
  FILEENTRY updated = *fe;
  updated.entryOffset = header_.indexOffset;
  updated.entryLength = entryLength;
  updated.compressedLength = compressedLength;
  std::uint8_t record[kFileEntryBytes];
  std::uint32_t recordSize = EncodeIndexRecordData(updated, record);
  // The index grows by the difference between the new and old record sizes, which may be negative.
  std::int64_t indexGrowth = std::int64_t{recordSize} - cache->size;
  if (!FitsLogicalLimit(compressedLength, indexGrowth)) {
    EngineReport("MFilePackage::ReplaceFile(), Package would exceed its size limit [%s]",
                 packPath_);
    return false;
  }
  auto* cacheData = static_cast<std::uint8_t*>(MMemAlloc(recordSize));
  if (!cacheData) {
    EngineReport("MFilePackage::ReplaceFile(), Not enough memory!");
    return false;
  }
  if (!StoreBytes(storedBytes, compressedLength)) {
    MMemFree(cacheData);
    EngineReport("MFilePackage::ReplaceFile(), Can not write file [%s]", packPath_);
    return false;
  }
  *fe = updated;
  std::memcpy(cacheData, record, recordSize);
  MMemFree(cache->data);
  *cache = {recordSize, cacheData};
  header_.indexOffset += compressedLength;
  indexBytes_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(indexBytes_) + indexGrowth);
  return true;
}

// ---- lookups and reads ----

bool MFilePackage::GetFileEntry(const char* name, FILEENTRY* out, int* index) {
  // out is zeroed first, so it reads as empty after a failed lookup.
  if (out) std::memset(out, 0, sizeof *out);
  char prepared[kEntryNameField];
  if (!pairFile_ || !PrepareName(name, prepared)) return false;
  int i = FindIndex(prepared);
  if (i < 0) return false;
  FILEENTRY copy = *static_cast<const FILEENTRY*>(entryTable_.At(i));
  // An oversized row is still found, but is reported with both lengths zeroed.
  if (copy.compressedLength > kPackSplitBoundary) {
    EngineReport("CheckFileEntryValid, file entry [%s]'s length is not correct!", copy.entryName);
    copy.entryLength = copy.compressedLength = 0;
  }
  if (out) *out = copy;
  if (index) *index = i;
  return true;
}

bool MFilePackage::ContainsFile(const char* name) {
  FILEENTRY e;
  return GetFileEntry(name, &e);
}

const MFilePackage::FILEENTRY* MFilePackage::GetFileEntryByIndex(int i) const {
  if (i < 0 || i >= entryTable_.Count()) return nullptr;
  return static_cast<const FILEENTRY*>(entryTable_.At(i));
}

// A row is reachable when looking up its own name returns it. A later duplicate's lookup lands on
// the earlier row instead.
bool MFilePackage::IsReachable(int i) {
  const FILEENTRY* e = GetFileEntryByIndex(i);
  return e && FindIndex(e->entryName) == i;
}

void MFilePackage::ScrambleData(std::uint8_t* bytes, std::uint32_t length) const {
  if (IsEncrypted()) ScrambleBytes(bytes, length);
}

void MFilePackage::UnscrambleData(std::uint8_t* bytes, std::uint32_t length) const {
  if (IsEncrypted()) UnscrambleBytes(bytes, length);
}

bool MFilePackage::InRange(std::uint32_t offset, std::uint32_t length) const {
  // The larger of the opened size and the current data end. For example, opened at 5000 with data
  // end 6000, a read at 5900 of 100 bytes passes.
  std::uint64_t extent = std::max<std::uint64_t>(openedSize_, header_.indexOffset);
  return std::uint64_t{offset} + length <= extent;
}

bool MFilePackage::ReadStored(std::uint32_t offset, void* buffer, std::uint32_t length) {
  // The lock makes seek and read one step for this object, since both share the file position.
  std::lock_guard<std::mutex> hold(readLock_);
  pairFile_->Seek(offset, SEEK_SET);
  return pairFile_->Read(buffer, 1, length) == length;
}

bool MFilePackage::ReadFile(const FILEENTRY& e, void* buffer, std::uint32_t* length) {
  if (!pairFile_ || !length) return false;
  if (*length < e.entryLength) {
    EngineReport("MFilePackage::ReadFile(), Buffer is too small!");
    return false;
  }
  // Raw storage is marked by compressedLength >= entryLength; exactly entryLength bytes are then
  // read.
  bool raw = e.compressedLength >= e.entryLength;
  if (!InRange(e.entryOffset, raw ? e.entryLength : e.compressedLength)) {
    EngineReport("MFilePackage::ReadFile(), Entry lies outside the package [%s]", e.entryName);
    return false;
  }
  if (raw) {
    if (!ReadStored(e.entryOffset, buffer, e.entryLength)) {
      EngineReport("MFilePackage::ReadFile(), Can not read file [%s]", e.entryName);
      return false;
    }
    UnscrambleData(static_cast<std::uint8_t*>(buffer), e.entryLength);
    *length = e.entryLength;
    return true;
  }
  auto* stored = static_cast<std::uint8_t*>(MMemTempAlloc(e.compressedLength));
  if (!stored) return false;
  if (!ReadStored(e.entryOffset, stored, e.compressedLength)) {
    MMemTempFree(stored);
    EngineReport("MFilePackage::ReadFile(), Can not read file [%s]", e.entryName);
    return false;
  }
  UnscrambleData(stored, e.compressedLength);
  // Inflate may produce up to entryLength bytes, and *length becomes what it actually produced. On
  // failure, the stored bytes are dumped to the bad-data file.
  std::uint32_t produced = e.entryLength;
  bool ok = InflateBuffer(stored, e.compressedLength, buffer, &produced) == kZlibOk;
  if (ok)
    *length = produced;
  else
    WriteBadEntryData(stored, e.compressedLength);
  MMemTempFree(stored);
  return ok;
}

// Returns the stored bytes, unscrambled but not inflated, with *length set to compressedLength.
bool MFilePackage::ReadCompressedFile(const FILEENTRY& e, void* buffer, std::uint32_t* length) {
  if (!pairFile_ || !length) return false;
  if (*length < e.compressedLength) {
    EngineReport("MFilePackage::ReadCompressedFile(), Buffer is too small!");
    return false;
  }
  if (!InRange(e.entryOffset, e.compressedLength)) {
    EngineReport("MFilePackage::ReadCompressedFile(), Entry lies outside the package [%s]",
                 e.entryName);
    return false;
  }
  if (!ReadStored(e.entryOffset, buffer, e.compressedLength)) {
    EngineReport("MFilePackage::ReadCompressedFile(), Can not read file [%s]", e.entryName);
    return false;
  }
  *length = e.compressedLength;
  UnscrambleData(static_cast<std::uint8_t*>(buffer), e.compressedLength);
  return true;
}

SharedFileHandle* MFilePackage::OpenSharedFile(const char* name, std::uint8_t** data,
                                               std::uint32_t* length, bool useTemporary) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  FILEENTRY e;
  if (!GetFileEntry(name, &e)) {
    // A missing name that contains "Textures" or "Tex_" is not logged.
    if (!std::strstr(name, "Textures") && !std::strstr(name, "Tex_"))
      EngineReport("MFilePackage::OpenSharedFile, Failed to find file [%s] in package !", name);
    return nullptr;
  }
  // The lambda refers to the looked-up entry by reference, which is fine because ReadSharedFile
  // calls it before this function returns.
  return ReadSharedFile("MFilePackage", name, e.entryLength, useTemporary, data, length,
                        [&](std::uint8_t* buffer, std::uint32_t* got) { return ReadFile(e, buffer, got); });
}

}  // namespace lumvik::engine
