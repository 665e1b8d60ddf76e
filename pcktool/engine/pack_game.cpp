/*
 * Opens a package pair read-only for the game, loads its index into a compact table and serves
 * lookups and reads. Open reads the frame and then each index record in turn. Every name is
 * normalised and copied into append-only name blocks. Finally BuildIdHash maps each name's CRC-32
 * id to its first row, and a row whose id another name already holds goes on the collision list.
 * GetFileEntry normalises the asked name the same way, finds it by id, then confirms it by folded
 * comparison. ReadFile reads the stored bytes under a lock, unscrambles them when the package is
 * encrypted, and inflates them unless the entry is stored raw. Release frees everything and allows
 * Open again.
 */
#include "pcktool/engine/pack_game.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/memory.h"
#include "pcktool/engine/pack_reader.h"
#include "pcktool/engine/pack_setup.h"
#include "pcktool/engine/package.h"
#include "pcktool/engine/zlib_buffers.h"

namespace lumvik::engine {
namespace {

// A rising list of primes, each about twice the one before, used as bucket counts.
constexpr std::uint32_t kPrimes[] = {
    53,        97,        193,       389,       769,        1543,       3079,
    6151,      12289,     24593,     49157,     98317,      196613,     393241,
    786433,    1572869,   3145739,   6291469,   12582917,   25165843,   50331653,
    100663319, 201326611, 402653189, 805306457, 1610612741, 3221225473, 4294967291};

// One name block for the rest of the index normally holds every name; a bogus entry count
// must not turn into one huge block, so a block is at most this big (more follow when needed).
constexpr std::uint64_t kMaxNameBlock = 64u << 20;
// Longer names are rejected before GetFileEntry copies them into its stack buffer.
constexpr std::size_t kMaxRawName = 1023;

// Grows an array by step elements. On failure both *data and *capacity stay as they were, so the
// old contents remain usable.
bool GrowArray(void** data, int* capacity, std::size_t element, int step) {
  void* grown = MMemRealloc(*data, element * static_cast<std::size_t>(*capacity + step));
  if (!grown) {
    DebugOutput(true, "MArray::Allocate, Not enough memory!");
    return false;
  }
  *data = grown;
  *capacity += step;
  return true;
}

}  // namespace

// ---- PackHashTable ----

std::uint32_t PackHashTable::PrimeAbove(std::uint32_t n) {
  // The first prime strictly above n: PrimeAbove(2048) is 3079 and PrimeAbove(53) is 97. When n is
  // at least the last prime, that last prime is returned.
  for (std::uint32_t p : kPrimes)
    if (p > n) return p;
  return kPrimes[std::size(kPrimes) - 1];
}

// If the allocation fails, bucketCount_ stays 0. Find then returns null, Insert fails, and a later
// Reserve retries the allocation because buckets_ is null.
PackHashTable::PackHashTable(std::uint32_t baseSize) {
  std::uint32_t count = PrimeAbove(baseSize);
  buckets_ = static_cast<Node**>(MMemAlloc(sizeof(Node*) * std::size_t{count}));
  if (buckets_) {
    std::memset(buckets_, 0, sizeof(Node*) * std::size_t{count});
    bucketCount_ = count;
  }
}

PackHashTable::~PackHashTable() {
  // Nodes are freed before the bucket array that links them.
  Clear();
  MMemFree(buckets_);
}

bool PackHashTable::Reserve(std::uint32_t n) {
  // Example: 3079 buckets and Reserve(3080) grows to PrimeAbove(3080) = 6151.
  if (bucketCount_ >= n && buckets_) return true;
  std::uint32_t count = PrimeAbove(n);
  std::uint64_t bytes = sizeof(Node*) * std::uint64_t{count};
  // The size is computed in 64 bits and capped, so a huge n fails cleanly. The old table stays
  // intact on any failure.
  if (bytes > kMaxRequestBytes) return false;
  auto* fresh = static_cast<Node**>(MMemAlloc(static_cast<std::size_t>(bytes)));
  if (!fresh) return false;
  std::memset(fresh, 0, static_cast<std::size_t>(bytes));
  // Existing nodes are relinked into the new buckets, not copied. Their order within a bucket may
  // change, which is harmless because BuildIdHash inserts each id only once.
  for (std::uint32_t b = 0; b < bucketCount_; ++b) {
    for (Node* node = buckets_[b]; node;) {
      Node* next = node->next;
      Node*& head = fresh[node->id % count];
      node->next = head;
      head = node;
      node = next;
    }
  }
  MMemFree(buckets_);
  buckets_ = fresh;
  bucketCount_ = count;
  return true;
}

PackHashTable::Node* PackHashTable::Find(std::uint32_t id) const {
  if (!bucketCount_) return nullptr;
  for (Node* node = buckets_[id % bucketCount_]; node; node = node->next)
    if (node->id == id) return node;
  return nullptr;
}

// Insert does not look for an existing id. Callers call Find first when ids must stay unique.
bool PackHashTable::Insert(std::uint32_t id, void* entry) {
  if (!bucketCount_) return false;
  auto* node = static_cast<Node*>(MMemAlloc(sizeof(Node)));
  if (!node) return false;
  Node*& head = buckets_[id % bucketCount_];
  *node = {head, entry, id};
  head = node;
  ++nodeCount_;
  return true;
}

// The bucket array is kept, so the table can be refilled without reallocating it.
void PackHashTable::Clear() {
  for (std::uint32_t b = 0; b < bucketCount_; ++b) {
    for (Node* node = buckets_[b]; node;) {
      Node* next = node->next;
      MMemFree(node);
      node = next;
    }
    buckets_[b] = nullptr;
  }
  nodeCount_ = 0;
}

// ---- MFilePackGame ----

MFilePackGame::MFilePackGame() = default;

MFilePackGame::~MFilePackGame() {
  Release();
  // Release only zeroes collisionCount_ and keeps the collision array for reuse, so it is freed
  // only here.
  MMemFree(collisions_);
}

bool MFilePackGame::Open(const char* path, const char* folder, std::uint32_t mode, bool encrypt,
                         bool stripFolder) {
  const char* who = "MFilePackGame::Open()";
  // A second Open on an open package is refused, so the tables of the first stay valid.
  if (pairFile_) {
    EngineReport("%s, Package is already open [%s]", who, packPath_);
    return false;
  }
  char full[260];
  af_MakeFullPath(full, path ? path : "");
  stripFolder_ = stripFolder;
  PreparePackageFolder(folder ? folder : "", folder_);
  // stripFolder_ and folder_ are set even when the mode check fails. A later successful Open sets
  // them again.
  if (mode != 0) {
    EngineReport("%s, Unknown open mode [%d]!", who, static_cast<int>(mode));
    return false;
  }
  pairFile_ = new (std::nothrow) MSplitPackFile();
  readOnly_ = false;
  // Opening for update is tried first. Falling back to "rb" marks the package read-only, and if
  // both fail the pair object is dropped. An empty full path skips both attempts and is reported
  // below.
  if (pairFile_ && full[0] && !pairFile_->Open(full, "r+b")) {
    readOnly_ = true;
    if (!pairFile_->Open(full, "rb")) {
      delete pairFile_;
      pairFile_ = nullptr;
    }
  }
  if (!pairFile_ || !full[0]) {
    EngineReport("%s, Can not open file [%s]", who, full);
    delete pairFile_;
    pairFile_ = nullptr;
    readOnly_ = false;
    return false;
  }
  std::strcpy(packPath_, full);
  PairFrame frame;
  if (!ReadPairFrame(pairFile_, packPath_, encrypt, who, &frame)) {
    Release();
    return false;
  }
  header_ = frame.header;
  hasSizeHeader_ = frame.hasSizeHeader;
  sizeHeader_ = frame.sizeHeader;
  logicalSize_ = frame.logicalSize;
  // The table size is computed in 64 bits, so a bogus entry count cannot wrap the request; over
  // kMaxRequestBytes it fails as out of memory.
  std::uint64_t tableBytes = sizeof(FILEENTRY) * std::uint64_t{frame.entryCount};
  entryTable_ = tableBytes > kMaxRequestBytes
                    ? nullptr
                    : static_cast<FILEENTRY*>(MMemAlloc(static_cast<std::size_t>(tableBytes)));
  if (!entryTable_) {
    EngineReport("%s, Not enough memory for entries [%s]", who, packPath_);
    Release();
    return false;
  }
  std::memset(entryTable_, 0, static_cast<std::size_t>(tableBytes));
  IndexRecordReader records(pairFile_, frame);
  int count = static_cast<int>(frame.entryCount);
  // Records are read strictly in index order, since each one follows the previous. Any failure
  // releases everything opened so far.
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* data;
    std::uint32_t n;
    PackFileEntry decoded;
    if (auto r = records.Next(&data, &n, &decoded); r != IndexRecordReader::kOk) {
      IndexRecordReader::Report(r, who, packPath_);
      Release();
      return false;
    }
    // Stored names are normalised exactly like lookup names in GetFileEntry, so both sides hash
    // the same text.
    NormalizeEntryName(decoded.entryName);
    const char* name = StoreName(decoded.entryName, i, count);
    if (!name) {
      EngineReport("%s, Not enough memory !", who);
      Release();
      return false;
    }
    entryTable_[i] = {name, decoded.entryOffset, decoded.entryLength, decoded.compressedLength};
    // entryCount_ follows the rows filled so far. Only those rows are valid until the loop ends.
    entryCount_ = i + 1;
  }
  // The result is not checked. A collision that could not be recorded only makes that name
  // unreachable by lookup.
  BuildIdHash();
  openMode_ = 0;
  return true;
}

const char* MFilePackGame::StoreName(const char* name, int position, int count) {
  // need counts the terminating NUL.
  std::uint32_t need = static_cast<std::uint32_t>(std::strlen(name)) + 1;
  NAMEBUFFER* last = nameBlockCount_ ? &nameBlocks_[nameBlockCount_ - 1] : nullptr;
  if (!last || last->capacity - last->used < need) {
    // A new block is sized for the rows still to come, 32 bytes each. Example: position 0 of 1000
    // gives 32000 bytes. For the last row a 40-character name gives 32 < 41, so the size becomes
    // 40*10+10 = 410.
    std::uint64_t size = std::uint64_t(count - position) * 32;
    if (size < need) size = std::uint64_t{need - 1} * 10 + 10;
    // The cap is never below need, so the name always fits the new block.
    size = std::min(size, std::max<std::uint64_t>(kMaxNameBlock, need));
    if (nameBlockCount_ == nameBlockCapacity_ &&
        !GrowArray(reinterpret_cast<void**>(&nameBlocks_), &nameBlockCapacity_, sizeof(NAMEBUFFER),
                   16))
      return nullptr;
    // Blocks are never moved once allocated; only the array of block descriptors grows. So
    // returned name pointers stay valid until Release.
    auto* data = static_cast<char*>(MMemAlloc(static_cast<std::size_t>(size)));
    if (!data) return nullptr;
    nameBlocks_[nameBlockCount_++] = {data, static_cast<std::uint32_t>(size), 0};
    last = &nameBlocks_[nameBlockCount_ - 1];
  }
  char* out = last->data + last->used;
  std::memcpy(out, name, need);
  last->used += need;
  return out;
}

// Each name is kept at most once, and an earlier row of the same folded name wins. Returns false
// only when the array cannot grow.
bool MFilePackGame::AddCollision(const FILEENTRY* e) {
  for (int i = 0; i < collisionCount_; ++i)
    if (EqualFolded(collisions_[i]->entryName, e->entryName)) return true;  // first one stays
  if (collisionCount_ == collisionCapacity_ &&
      !GrowArray(reinterpret_cast<void**>(&collisions_), &collisionCapacity_, sizeof(FILEENTRY*),
                 16))
    return false;
  collisions_[collisionCount_++] = e;
  return true;
}

bool MFilePackGame::BuildIdHash() {
  // Clears the earlier mapping, so BuildIdHash can be run again over the current table.
  idHash_.Clear();
  collisionCount_ = 0;
  bool complete = true;
  for (int i = 0; i < entryCount_; ++i) {
    const FILEENTRY* row = &entryTable_[i];
    std::uint32_t id = MakeFileId(row->entryName);
    // GetFileEntry rejects id 0 before lookup, so such a row could never be found.
    if (id == 0) continue;  // never found anyway
    // Growing before each insert keeps the bucket count above the node count.
    if (!idHash_.Reserve(idHash_.NodeCount() + 1)) return false;
    PackHashTable::Node* node = idHash_.Find(id);
    if (!node) {
      if (!idHash_.Insert(id, const_cast<FILEENTRY*>(row))) return false;
      continue;
    }
    // A later row of the same name is skipped, so every row behind it stays reachable.
    if (EqualFolded(static_cast<const FILEENTRY*>(node->entry)->entryName, row->entryName))
      continue;
    // The loop goes on after a failed AddCollision, so later rows still get hashed. Only the
    // result reports the gap.
    complete = AddCollision(row) && complete;
  }
  return complete;
}

const MFilePackGame::FILEENTRY* MFilePackGame::GetFileEntry(const char* name) {
  if (!pairFile_ || !name) return nullptr;
  std::size_t n = std::strlen(name);
  if (n > kMaxRawName) return nullptr;
  char copy[kMaxRawName + 1];
  std::memcpy(copy, name, n + 1);
  NormalizeEntryName(copy);
  char relative[260];
  if (stripFolder_) {
    // With stripFolder_ set, the package folder prefix is taken off the asked name, matching how
    // names are stored relative to it.
    af_MakeRelativePath(copy, folder_, relative);
  } else {
    // Without stripping, the copy must fit the 260-byte buffer, terminator included.
    if (std::strlen(copy) >= sizeof relative) return nullptr;
    std::strcpy(relative, copy);
  }
  std::uint32_t id = MakeFileId(relative);
  if (id == 0) {
    EngineReport("MFilePackGame::GetFileEntry, failed to generate file id for [%s%s] !", folder_,
                 relative);
    return nullptr;
  }
  PackHashTable::Node* node = idHash_.Find(id);
  if (!node) return nullptr;
  // The hashed row is checked first. Any other name sharing this id is found only by a linear scan
  // of the collisions.
  auto* first = static_cast<const FILEENTRY*>(node->entry);
  if (EqualFolded(first->entryName, relative)) return first;
  for (int i = 0; i < collisionCount_; ++i)
    if (EqualFolded(collisions_[i]->entryName, relative)) return collisions_[i];
  return nullptr;
}

bool MFilePackGame::InRange(std::uint32_t offset, std::uint32_t length) const {
  // The sum is done in 64 bits so a large offset cannot wrap. Example: 0xFFFFFF00 + 0x200 would
  // wrap to 0x100 in u32.
  return std::uint64_t{offset} + length <= logicalSize_;
}

bool MFilePackGame::ReadStored(std::uint32_t offset, void* buffer, std::uint32_t length) {
  // Seek and read on the shared pair file must not interleave between threads, or one thread would
  // read from another's position.
  std::lock_guard<std::mutex> hold(readLock_);
  pairFile_->Seek(offset, SEEK_SET);
  return pairFile_->Read(buffer, 1, length) == length;
}

bool MFilePackGame::ReadFile(const FILEENTRY* e, void* buffer, std::uint32_t* length) {
  if (!pairFile_ || !e || !length) return false;
  if (*length < e->entryLength) {
    EngineReport("MFilePackGame::ReadFile(), Buffer is too small!");
    return false;
  }
  // An entry is stored raw when compression did not make it shorter. Then entryLength bytes are
  // read, otherwise compressedLength.
  bool raw = e->compressedLength >= e->entryLength;
  if (!InRange(e->entryOffset, raw ? e->entryLength : e->compressedLength)) {
    EngineReport("MFilePackGame::ReadFile(), Entry lies outside the package [%s]", e->entryName);
    return false;
  }
  bool encrypted = (header_.packFlags & kEncryptFlag) != 0;
  if (raw) {
    if (!ReadStored(e->entryOffset, buffer, e->entryLength)) {
      EngineReport("MFilePackGame::ReadFile(), Can not read file [%s]", e->entryName);
      return false;
    }
    if (encrypted) UnscrambleBytes(static_cast<std::uint8_t*>(buffer), e->entryLength);
    *length = e->entryLength;
    return true;
  }
  auto* stored = static_cast<std::uint8_t*>(MMemTempAlloc(e->compressedLength));
  if (!stored) return false;
  if (!ReadStored(e->entryOffset, stored, e->compressedLength)) {
    MMemTempFree(stored);
    EngineReport("MFilePackGame::ReadFile(), Can not read file [%s]", e->entryName);
    return false;
  }
  // Scrambling applies to the stored bytes, so they are unscrambled before inflating.
  if (encrypted) UnscrambleBytes(stored, e->compressedLength);
  // The output room is entryLength, not the caller's *length. Example: entryLength 1000 and
  // compressedLength 400 read 400 bytes and inflate to at most 1000.
  std::uint32_t produced = e->entryLength;
  bool ok = InflateBuffer(stored, e->compressedLength, buffer, &produced) == kZlibOk;
  if (ok)
    *length = produced;
  else
    WriteBadEntryData(stored, e->compressedLength);
  MMemTempFree(stored);
  return ok;
}

// Returns the stored bytes unscrambled but not inflated, always compressedLength of them, whether
// the entry is raw or compressed.
bool MFilePackGame::ReadCompressedFile(const FILEENTRY* e, void* buffer, std::uint32_t* length) {
  if (!pairFile_ || !e || !length) return false;
  if (*length < e->compressedLength) {
    EngineReport("MFilePackGame::ReadCompressedFile(), Buffer is too small!");
    return false;
  }
  if (!InRange(e->entryOffset, e->compressedLength)) {
    EngineReport("MFilePackGame::ReadCompressedFile(), Entry lies outside the package [%s]",
                 e->entryName);
    return false;
  }
  if (!ReadStored(e->entryOffset, buffer, e->compressedLength)) {
    EngineReport("MFilePackGame::ReadCompressedFile(), Can not read file [%s]", e->entryName);
    return false;
  }
  *length = e->compressedLength;
  if (header_.packFlags & kEncryptFlag)
    UnscrambleBytes(static_cast<std::uint8_t*>(buffer), e->compressedLength);
  return true;
}

SharedFileHandle* MFilePackGame::OpenSharedFile(const char* name, std::uint8_t** data,
                                                std::uint32_t* length, bool useTemporary) {
  // Outputs are cleared first, so every failure path leaves them null and zero.
  if (data) *data = nullptr;
  if (length) *length = 0;
  const FILEENTRY* e = GetFileEntry(name);
  if (!e) {
    // Misses on names containing "Textures" or "Tex_" are not reported.
    if (!std::strstr(name, "Textures") && !std::strstr(name, "Tex_"))
      EngineReport("MFilePackGame::OpenSharedFile, Failed to find file [%s] in package !", name);
    return nullptr;
  }
  // The lambda captures e by reference. ReadSharedFile supplies the buffer and reads it through
  // ReadFile.
  return ReadSharedFile("MFilePackGame", name, e->entryLength, useTemporary, data, length,
                        [&](std::uint8_t* buffer, std::uint32_t* got) { return ReadFile(e, buffer, got); });
}

void MFilePackGame::Release() {
  if (pairFile_) {
    pairFile_->Close();
    delete pairFile_;
    pairFile_ = nullptr;
  }
  // Every table is freed and every count zeroed, so GetFileEntry and the reads fail cleanly
  // afterwards. The hash keeps its buckets and the collision array is kept for reuse.
  MMemFree(entryTable_);
  entryTable_ = nullptr;
  entryCount_ = 0;
  idHash_.Clear();
  collisionCount_ = 0;
  for (int i = 0; i < nameBlockCount_; ++i) MMemFree(nameBlocks_[i].data);
  MMemFree(nameBlocks_);
  nameBlocks_ = nullptr;
  nameBlockCount_ = nameBlockCapacity_ = 0;
  readOnly_ = false;
  logicalSize_ = 0;
}

bool MFilePackGame::Close() {
  Release();
  return true;
}

}  // namespace lumvik::engine
