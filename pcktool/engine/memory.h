// The engine's memory manager. It replaces the program's global operator new/delete, so the
// package library and everything else in a program that links it share one allocator:
// - requests up to 1,024 bytes come from 64 size classes (16, 32, ... 1,024 bytes) carved out of
//   512 KiB chunks that are kept until the process ends;
// - larger requests go to the run-time heap behind a 16-byte header;
// - MMemTempAlloc serves short-lived buffers (zlib's state, compressed reads) from a 20 MiB arena.
// Every block returned is 16-byte aligned. Requests of 2^31 bytes or more fail (the size is a
// signed 32-bit count in the block records). The engine's own calls (MMemAlloc, MMemRealloc,
// MMemTempAlloc) return null on exhaustion; operator new throws std::bad_alloc instead.
//
// The process-wide manager is constant-initialised, so it works before any dynamic initialiser,
// and it is never destroyed, so objects torn down at exit may still free into it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lumvik::engine {

inline constexpr int kSmallClassCount = 64;
inline constexpr std::size_t kSmallBlockLimit = 1024;
inline constexpr std::size_t kChunkBytes = 0x80000;
inline constexpr std::size_t kBlockHeaderBytes = 16;
// The largest request any allocator here accepts.
inline constexpr std::size_t kMaxRequestBytes = 0x7FFFFFFF;

inline constexpr std::uint16_t kTagSmallUsed = 256;
inline constexpr std::uint16_t kTagSmallFree = 257;
inline constexpr std::uint16_t kTagLarge = 512;

// The 16 bytes in front of every block: tag, class index, and the next free slot of the class
// (free small blocks) or the total size, header included (large blocks).
struct BlockHeader {
  std::uint16_t tag;
  std::uint16_t classIndex;
  std::uint32_t unused;
  std::uint64_t word;
};
static_assert(sizeof(BlockHeader) == kBlockHeaderBytes);

class MMemPool {
 public:
  struct POOLSLOT {
    void* chunk;
  };
  int slotsPerChunk = 0;
  int slotSize = 0;
  std::uint32_t blockSize = 0;
  int freeOps = 0;
  // Every chunk ever taken for the class (an MMemVector of POOLSLOT).
  POOLSLOT* chunks = nullptr;
  int chunkCount = 0;
  int chunkCapacity = 0;
};

struct SmallFreeList {
  BlockHeader* head = nullptr;
  std::uint32_t blockSize = 0;
  std::uint32_t slotSize = 0;
  std::uint32_t totalSlots = 0;
  std::uint32_t freeSlots = 0;
};

class MMemoryMan;

// The size classes. One spin lock per class, so classes never wait for each other.
class MMemSmall {
 public:
  constexpr MMemSmall() {
    for (int i = 0; i < kSmallClassCount; ++i) {
      std::uint32_t block = 16u * static_cast<std::uint32_t>(i + 1);
      std::uint32_t slot = block + static_cast<std::uint32_t>(kBlockHeaderBytes);
      pools_[i].blockSize = block;
      pools_[i].slotSize = static_cast<int>(slot);
      pools_[i].slotsPerChunk = static_cast<int>(kChunkBytes / slot);
      freeLists_[i].blockSize = block;
      freeLists_[i].slotSize = slot;
    }
  }
  // Returns every chunk to the heap: only for managers other than the process-wide one.
  ~MMemSmall();
  MMemSmall(const MMemSmall&) = delete;
  MMemSmall& operator=(const MMemSmall&) = delete;

  // Null when memory is exhausted or n >= 2^31.
  void* Allocate(std::size_t n) noexcept;
  // Ignores null, a block already free, foreign tags and class indexes above 63.
  void Free(void* block) noexcept;

  // The class that serves a request of n bytes (n <= 1,024).
  static constexpr int ClassOf(std::size_t n) {
    std::size_t r = n == 0 ? 16 : (n + 15) / 16 * 16;
    return static_cast<int>((r - 1) / 16);
  }
  const MMemPool& Pool(int cls) const { return pools_[cls]; }
  const SmallFreeList& FreeList(int cls) const { return freeLists_[cls]; }

 private:
  void Lock(int cls) noexcept;
  void Unlock(int cls) noexcept;
  bool AddChunk(int cls) noexcept;

  std::atomic<std::uint32_t> locks_[kSmallClassCount]{};
  MMemPool pools_[kSmallClassCount]{};
  SmallFreeList freeLists_[kSmallClassCount]{};
};

// One block header of the temporary arena: size >= 0 for a free block (its payload size),
// minus the requested size for a used one; neighbours in address order.
struct ArenaBlock {
  std::int32_t size;
  std::int32_t unused;
  ArenaBlock* prev;
  ArenaBlock* next;
};
static_assert(sizeof(ArenaBlock) == 24);

// A roving first-fit arena that merges neighbours on release. Requests it cannot serve (0 bytes,
// too large, no free block big enough, arena not obtainable) come from the general allocator.
class MTempArena {
 public:
  static constexpr std::int32_t kDefaultBytes = 0x1400000;  // 20 MiB
  static constexpr std::int32_t kHeaderBytes = 24;

  constexpr explicit MTempArena(std::int32_t arenaBytes = kDefaultBytes) : arenaSize_(arenaBytes) {}
  ~MTempArena() { TearDown(); }
  MTempArena(const MTempArena&) = delete;
  MTempArena& operator=(const MTempArena&) = delete;

  void* Allocate(std::size_t n) noexcept;
  void Free(void* block) noexcept;
  // Returns the arena block; later requests create it again.
  void TearDown() noexcept;

  bool Contains(const void* p) const noexcept;
  std::int32_t ArenaSize() const { return arenaSize_; }
  bool Created() const { return created_; }
  const ArenaBlock* FirstBlock() const {
    return created_ ? reinterpret_cast<ArenaBlock*>(base_) : nullptr;
  }
  const ArenaBlock* Rover() const { return rover_; }
  std::uint64_t AllocCount() const { return allocCount_; }
  std::uint64_t FreeCount() const { return freeCount_; }

 private:
  void Create() noexcept;
  char* End() const { return base_ + arenaSize_; }

  char* base_ = nullptr;  // the first header (8 bytes into raw_, so payloads are 16-aligned)
  void* raw_ = nullptr;
  ArenaBlock* rover_ = nullptr;
  void* lock_ = nullptr;  // an SRWLOCK, statically initialisable
  std::int32_t arenaSize_;
  bool created_ = false;
  std::uint64_t allocCount_ = 0;
  std::uint64_t freeCount_ = 0;
};

// Large blocks are plain heap blocks; the class only completes the manager's layout.
class MMemLarge {
 public:
  MMemoryMan* owner = nullptr;
};

class MMemoryMan {
 public:
  constexpr MMemoryMan() = default;
  MMemSmall& Small() { return small_; }
  MTempArena& Arena() { return arena_; }

 private:
  MMemSmall small_;
  MMemLarge large_;
  MTempArena arena_;
};

// The process-wide manager.
MMemoryMan& MemoryManager() noexcept;

// The engine's allocation calls: null on exhaustion, never a throw.
void* MMemAlloc(std::size_t n) noexcept;
void MMemFree(void* block) noexcept;
// n = 0 frees and returns null; a null block allocates. On failure the old block is untouched.
void* MMemRealloc(void* block, std::size_t n) noexcept;
// The bytes a block can hold: its class size, its requested size (large), 0 for foreign blocks.
std::size_t MMemUsableSize(const void* block) noexcept;
void* MMemTempAlloc(std::size_t n) noexcept;
void MMemTempFree(void* block) noexcept;

// A reference-counted engine string: the counter lies 12 bytes before the text. Only the
// package's shared-file bookkeeping would hold one.
struct MRefString {
  char* text;
};
// A new string with counter 1 (null text on exhaustion).
MRefString MakeRefString(const char* text) noexcept;
// Drops one reference (-1 = locked: unlocks and frees; 0 = the shared empty string: nothing;
// 1 = frees; otherwise decrements); the string then points to the shared empty string.
void ReleaseRefString(MRefString* string) noexcept;
std::int32_t RefStringCount(const MRefString& string) noexcept;

}  // namespace lumvik::engine
