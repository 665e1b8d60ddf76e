// MFilePackGame: the game's read-only package. It keeps a compact table of the entries, finds
// them by a 32-bit file id (CRC-32 of the folded name) through PackHashTable, and reads them. It
// never writes. When a name occurs more than once in the index, the first row is the entry.
#pragma once

#include <cstdint>
#include <mutex>

#include "pcktool/engine/pack_base.h"
#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/split_file.h"

namespace lumvik::engine {

// A chained hash table from file id to entry whose bucket count always comes from a fixed list
// of primes; it grows (never shrinks) before the nodes outnumber the buckets.
class PackHashTable {
 public:
  struct Node {
    Node* next;
    void* entry;
    std::uint32_t id;
  };

  // Starts with the first listed prime above baseSize.
  explicit PackHashTable(std::uint32_t baseSize);
  ~PackHashTable();
  PackHashTable(const PackHashTable&) = delete;
  PackHashTable& operator=(const PackHashTable&) = delete;

  // Room for n nodes: grows to the first prime above n when there are fewer buckets than that.
  bool Reserve(std::uint32_t n);
  // The first node of this id, or null.
  Node* Find(std::uint32_t id) const;
  // Pushes a node at the head of its bucket.
  bool Insert(std::uint32_t id, void* entry);
  // Frees the nodes and keeps the buckets.
  void Clear();
  std::uint32_t BucketCount() const { return bucketCount_; }
  std::uint32_t NodeCount() const { return nodeCount_; }

  static std::uint32_t PrimeAbove(std::uint32_t n);

 private:
  Node** buckets_ = nullptr;
  std::uint32_t bucketCount_ = 0;
  std::uint32_t nodeCount_ = 0;
};

class MFilePackGame : public MFilePackBase {
 public:
  struct FILEENTRY {
    const char* entryName;  // in a name block
    std::uint32_t entryOffset;
    std::uint32_t entryLength;
    std::uint32_t compressedLength;
  };
  struct NAMEBUFFER {
    char* data;
    std::uint32_t capacity;
    std::uint32_t used;
  };

  MFilePackGame();
  ~MFilePackGame() override;
  MFilePackGame(const MFilePackGame&) = delete;
  MFilePackGame& operator=(const MFilePackGame&) = delete;

  // mode must be 0. The overload without stripFolder strips the folder.
  bool Open(const char* path, const char* folder, std::uint32_t mode, bool encrypt,
            bool stripFolder);
  bool Open(const char* path, const char* folder, std::uint32_t mode, bool encrypt) {
    return Open(path, folder, mode, encrypt, true);
  }
  // Releases the pair and the tables; nothing is written. Always true.
  bool Close() override;

  // The entry of a name, valid until Close; null when there is none.
  const FILEENTRY* GetFileEntry(const char* name);
  bool ReadFile(const FILEENTRY* e, void* buffer, std::uint32_t* length);
  bool ReadCompressedFile(const FILEENTRY* e, void* buffer, std::uint32_t* length);

  const char* GetFolderPrefix() const override { return folder_; }
  bool ContainsFile(const char* name) override { return GetFileEntry(name) != nullptr; }
  SharedFileHandle* OpenSharedFile(const char* name, std::uint8_t** data, std::uint32_t* length,
                                   bool useTemporary) override;
  void ReleaseSharedFile(SharedFileHandle* handle) override { FreeSharedFile(handle); }

  int GetFileCount() const { return entryCount_; }
  const FILEENTRY* GetFileEntryByIndex(int i) const {
    return i >= 0 && i < entryCount_ ? &entryTable_[i] : nullptr;
  }
  const PackHashTable& IdHash() const { return idHash_; }
  int CollisionCount() const { return collisionCount_; }
  bool IsOpen() const { return pairFile_ != nullptr; }
  bool IsReadOnly() const { return readOnly_; }

  // Copies a name into the name blocks; row i of count (a new block holds the rest).
  const char* StoreName(const char* name, int position, int count);
  // Maps every id to its first row; rows whose id another name holds go to the collisions.
  bool BuildIdHash();

 private:
  bool ReadStored(std::uint32_t offset, void* buffer, std::uint32_t length);
  bool InRange(std::uint32_t offset, std::uint32_t length) const;
  bool AddCollision(const FILEENTRY* e);
  void Release();

  bool readOnly_ = false;
  bool stripFolder_ = true;
  PackHeader header_{};
  std::uint32_t openMode_ = 0;
  FILEENTRY* entryTable_ = nullptr;
  int entryCount_ = 0;
  PackHashTable idHash_{2048};
  const FILEENTRY** collisions_ = nullptr;  // grow step 16
  int collisionCount_ = 0;
  int collisionCapacity_ = 0;
  NAMEBUFFER* nameBlocks_ = nullptr;  // grow step 16
  int nameBlockCount_ = 0;
  int nameBlockCapacity_ = 0;
  std::mutex readLock_;
  MSplitPackFile* pairFile_ = nullptr;
  char packPath_[260] = {};
  char folder_[260] = {};
  bool hasSizeHeader_ = false;
  SizeHeader sizeHeader_{};
  std::uint32_t logicalSize_ = 0;
};

}  // namespace lumvik::engine
