/*
 * Supplies the engine's allocators and routes the program's global new and delete through them.
 * Requests up to the small-block limit are rounded to 16 bytes and served from per-class free
 * lists carved out of malloc'd chunks, each class under its own spin lock; larger ones go straight
 * to malloc. Every block carries a header just before its payload whose tag tells Free,
 * MMemUsableSize and MMemRealloc which path it came from. A temporary arena, created on first use
 * inside one general block, hands out split-off pieces under an SRW lock and falls back to the
 * general allocator when it cannot. Reference-counted strings keep count and length in a 12-byte
 * header before the text.
 */
#include "pcktool/engine/memory.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace lumvik::engine {
namespace {

// Keeps the process-wide manager alive through exit: its destructor never runs, so blocks freed
// by objects destroyed after main (or by other threads still running) stay valid frees.
template <class T>
union NoDestroy {
  constexpr NoDestroy() : value() {}
  ~NoDestroy() {}
  T value;
};

// constinit makes the manager ready before any dynamic initializer runs, so operator new already
// works during static initialization.
constinit NoDestroy<MMemoryMan> g_manager;

// Each block's header sits kBlockHeaderBytes before the pointer handed out; the free and size
// calls all step back to it.
BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(const_cast<void*>(block)) -
                                        kBlockHeaderBytes);
}

// Blocks too big for a size class come from malloc with the header in front; word records the
// whole malloc size, header included, which MMemUsableSize subtracts again.
void* LargeAllocate(std::size_t n) noexcept {
  void* raw = std::malloc(n + kBlockHeaderBytes);
  if (!raw) return nullptr;
  auto* h = static_cast<BlockHeader*>(raw);
  h->tag = kTagLarge;
  h->classIndex = 0;
  h->unused = 0;
  h->word = n + kBlockHeaderBytes;
  return static_cast<char*>(raw) + kBlockHeaderBytes;
}

// The SRW lock lives in a plain pointer-sized field; the assertion keeps that reinterpretation
// valid.
PSRWLOCK AsLock(void** p) { return reinterpret_cast<PSRWLOCK>(p); }
static_assert(sizeof(SRWLOCK) == sizeof(void*));

}  // namespace

MMemoryMan& MemoryManager() noexcept { return g_manager.value; }

// ---- size classes ----

MMemSmall::~MMemSmall() {
  for (auto& pool : pools_) {
    for (int i = 0; i < pool.chunkCount; ++i) std::free(pool.chunks[i].chunk);
    std::free(pool.chunks);
    pool.chunks = nullptr;
    pool.chunkCount = pool.chunkCapacity = 0;
  }
}

// Each size class has its own spin flag, so threads contend only within one class; Sleep(0) yields
// the time slice between tries.
void MMemSmall::Lock(int cls) noexcept {
  while (locks_[cls].exchange(1, std::memory_order_acquire) == 1) Sleep(0);
}

void MMemSmall::Unlock(int cls) noexcept { locks_[cls].exchange(0, std::memory_order_release); }

bool MMemSmall::AddChunk(int cls) noexcept {
  MMemPool& pool = pools_[cls];
  if (pool.chunkCount == pool.chunkCapacity) {
    // Slot arrays grow from 0 to 24, then 60, then 114 entries.
    int capacity = pool.chunkCapacity * 3 / 2 + 24;
    void* grown = std::realloc(pool.chunks, sizeof(MMemPool::POOLSLOT) * capacity);
    if (!grown) return false;
    pool.chunks = static_cast<MMemPool::POOLSLOT*>(grown);
    pool.chunkCapacity = capacity;
  }
  char* chunk = static_cast<char*>(std::malloc(kChunkBytes));
  if (!chunk) return false;
  pool.chunks[pool.chunkCount++].chunk = chunk;
  SmallFreeList& list = freeLists_[cls];
  BlockHeader* next = list.head;  // empty when a chunk is needed; kept linked behind anyway
  // Slots are linked from last to first, so the head ends at the chunk's first slot and the list
  // runs in address order.
  for (int i = pool.slotsPerChunk - 1; i >= 0; --i) {
    auto* h = reinterpret_cast<BlockHeader*>(chunk + static_cast<std::size_t>(i) * pool.slotSize);
    h->tag = kTagSmallFree;
    h->classIndex = static_cast<std::uint16_t>(cls);
    h->unused = 0;
    h->word = reinterpret_cast<std::uintptr_t>(next);
    next = h;
  }
  list.head = next;
  list.totalSlots += pool.slotsPerChunk;
  list.freeSlots += pool.slotsPerChunk;
  return true;
}

void* MMemSmall::Allocate(std::size_t n) noexcept {
  if (n > kMaxRequestBytes) return nullptr;
  // Sizes round up to 16 bytes, zero taking 16; for n = 20, r = 32 and the class is (32 - 1) / 16
  // = 1, whose blocks MMemUsableSize reports as 32 bytes.
  std::size_t r = n == 0 ? 16 : (n + 15) / 16 * 16;
  if (r > kSmallBlockLimit) return LargeAllocate(n);
  int cls = static_cast<int>((r - 1) / 16);
  Lock(cls);
  SmallFreeList& list = freeLists_[cls];
  // An empty list gets a fresh chunk while the class lock is held, so a second thread waiting on
  // the same class finds the list filled instead of adding another chunk.
  if (!list.head && !AddChunk(cls)) {
    Unlock(cls);
    return nullptr;
  }
  BlockHeader* h = list.head;
  list.head = reinterpret_cast<BlockHeader*>(static_cast<std::uintptr_t>(h->word));
  --list.freeSlots;
  Unlock(cls);
  // The header is rewritten after unlocking because the block is already off the list and no other
  // thread reaches it.
  h->tag = kTagSmallUsed;
  h->classIndex = static_cast<std::uint16_t>(cls);
  h->word = 0;
  return reinterpret_cast<char*>(h) + kBlockHeaderBytes;
}

void MMemSmall::Free(void* block) noexcept {
  if (!block) return;
  BlockHeader* h = HeaderOf(block);
  // A block already marked free returns unchanged, so releasing it twice does not link it into the
  // list twice.
  if (h->tag == kTagSmallFree) return;
  if (h->tag == kTagLarge || h->tag == kTagLarge + 1) {
    std::free(h);
    return;
  }
  if (h->tag != kTagSmallUsed || h->classIndex >= kSmallClassCount) return;
  int cls = h->classIndex;
  h->tag = kTagSmallFree;
  Lock(cls);
  SmallFreeList& list = freeLists_[cls];
  h->word = reinterpret_cast<std::uintptr_t>(list.head);
  list.head = h;
  ++list.freeSlots;
  ++pools_[cls].freeOps;
  Unlock(cls);
}

// ---- general calls ----

void* MMemAlloc(std::size_t n) noexcept { return g_manager.value.Small().Allocate(n); }

void MMemFree(void* block) noexcept { g_manager.value.Small().Free(block); }

std::size_t MMemUsableSize(const void* block) noexcept {
  if (!block) return 0;
  const BlockHeader* h = HeaderOf(block);
  if (h->tag == kTagSmallUsed && h->classIndex < kSmallClassCount)
    return 16u * (h->classIndex + 1u);
  if (h->tag == kTagLarge) return static_cast<std::size_t>(h->word - kBlockHeaderBytes);
  return 0;
}

// Returns null without freeing when the request cannot be met, leaving the old block valid; a
// block whose class or malloc size already covers n is returned as it is.
void* MMemRealloc(void* block, std::size_t n) noexcept {
  if (!block) return MMemAlloc(n);
  if (n == 0) {
    MMemFree(block);
    return nullptr;
  }
  if (n > kMaxRequestBytes) return nullptr;
  std::size_t usable = MMemUsableSize(block);
  if (usable >= n) return block;
  BlockHeader* h = HeaderOf(block);
  if (h->tag == kTagLarge) {
    // Large to large: the heap may grow the block in place.
    void* grown = std::realloc(h, n + kBlockHeaderBytes);
    if (!grown) return nullptr;
    static_cast<BlockHeader*>(grown)->word = n + kBlockHeaderBytes;
    return static_cast<char*>(grown) + kBlockHeaderBytes;
  }
  // A small block moves to a new one; the old usable size, already found smaller than n, is all
  // that is copied.
  void* fresh = MMemAlloc(n);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, usable);
  MMemFree(block);
  return fresh;
}

void* MMemTempAlloc(std::size_t n) noexcept { return g_manager.value.Arena().Allocate(n); }

void MMemTempFree(void* block) noexcept { g_manager.value.Arena().Free(block); }

// ---- temporary arena ----

bool MTempArena::Contains(const void* p) const noexcept {
  auto* c = static_cast<const char*>(p);
  return created_ && c >= base_ + kHeaderBytes && c < End();
}

// Takes arenaSize_ plus 8 bytes so the shifted start still leaves the whole arena, which begins as
// one free block covering all but its first header.
void MTempArena::Create() noexcept {
  // The general allocator's blocks are 16-aligned; starting the first header 8 bytes in puts
  // every payload (header + 24) on a 16-byte boundary.
  raw_ = MMemAlloc(static_cast<std::size_t>(arenaSize_) + 8);
  if (!raw_) return;
  base_ = static_cast<char*>(raw_) + 8;
  auto* first = reinterpret_cast<ArenaBlock*>(base_);
  first->size = arenaSize_ - kHeaderBytes;
  first->unused = 0;
  first->prev = first->next = nullptr;
  rover_ = first;
  created_ = true;
}

void* MTempArena::Allocate(std::size_t n) noexcept {
  AcquireSRWLockExclusive(AsLock(&lock_));
  if (!created_) Create();
  ++allocCount_;
  // Zero-byte and oversized requests, and an arena with no free block, go to the general
  // allocator; Free later tells them apart by address.
  if (n == 0 || n > static_cast<std::size_t>(arenaSize_ - kHeaderBytes) || !rover_) {
    ReleaseSRWLockExclusive(AsLock(&lock_));
    return MMemAlloc(n);
  }
  const auto want = static_cast<std::int32_t>(n);
  ArenaBlock* found = nullptr;
  // The rover (the last remainder or merged block) is tried first; only then are the blocks before
  // it and after it searched.
  if (rover_->size >= want) {
    found = rover_;
  } else {
    for (ArenaBlock* b = rover_->prev; b && !found; b = b->prev)
      if (b->size > want) found = b;
    for (ArenaBlock* b = rover_->next; b && !found; b = b->next)
      if (b->size > want) found = b;
  }
  if (!found) {
    ReleaseSRWLockExclusive(AsLock(&lock_));
    return MMemAlloc(n);
  }
  // A negative size marks the block in use and keeps its length for Free.
  found->size = -want;
  char* payload = reinterpret_cast<char*>(found) + kHeaderBytes;
  char* end = found->next ? reinterpret_cast<char*>(found->next) : End();
  // The next header goes where its payload starts on a 16-byte boundary; the few bytes of
  // rounding stay outside every recorded size.
  auto splitAt = reinterpret_cast<std::uintptr_t>(payload) + n + kHeaderBytes;
  splitAt = (splitAt + 15) & ~static_cast<std::uintptr_t>(15);
  char* split = reinterpret_cast<char*>(splitAt) - kHeaderBytes;
  // With the 24-byte header: for a payload at P and n = 10, P + 34 rounds to P + 48, so the
  // remainder's header starts at P + 24; a remainder is split off only if at least one payload
  // byte is left for it.
  if (split + kHeaderBytes < end) {
    auto* rest = reinterpret_cast<ArenaBlock*>(split);
    rest->size = static_cast<std::int32_t>(end - (split + kHeaderBytes));
    rest->unused = 0;
    rest->prev = found;
    rest->next = found->next;
    if (found->next) found->next->prev = rest;
    found->next = rest;
    rover_ = rest;
  } else {
    // Without a remainder the rover moves to the nearest free block, searching backward first;
    // finding none leaves it null, which sends later requests to the general allocator.
    rover_ = nullptr;
    for (ArenaBlock* b = found->prev; b && !rover_; b = b->prev)
      if (b->size >= 0) rover_ = b;
    for (ArenaBlock* b = found->next; b && !rover_; b = b->next)
      if (b->size >= 0) rover_ = b;
  }
  ReleaseSRWLockExclusive(AsLock(&lock_));
  return payload;
}

void MTempArena::Free(void* block) noexcept {
  AcquireSRWLockExclusive(AsLock(&lock_));
  ++freeCount_;
  if (!block) {
    ReleaseSRWLockExclusive(AsLock(&lock_));
    return;
  }
  // Pointers outside the arena came from the general allocator through a fallback in Allocate, so
  // they go back there.
  if (!Contains(block)) {
    ReleaseSRWLockExclusive(AsLock(&lock_));
    MMemFree(block);
    return;
  }
  auto* b = reinterpret_cast<ArenaBlock*>(static_cast<char*>(block) - kHeaderBytes);
  if (b->size >= 0) {  // already free: a second release changes nothing
    ReleaseSRWLockExclusive(AsLock(&lock_));
    return;
  }
  b->size = -b->size;
  bool merged = false;
  // Merging with a free predecessor and then a free successor keeps two free blocks from lying
  // side by side; each merge adds the absorbed header to the size.
  if (b->prev && b->prev->size >= 0) {
    ArenaBlock* p = b->prev;
    p->size += b->size + kHeaderBytes;
    p->next = b->next;
    if (b->next) b->next->prev = p;
    b = p;
    merged = true;
  }
  if (b->next && b->next->size >= 0) {
    ArenaBlock* nx = b->next;
    b->size += nx->size + kHeaderBytes;
    b->next = nx->next;
    if (nx->next) nx->next->prev = b;
    merged = true;
  }
  // The freed or merged block becomes the rover when there was none or a merge made a larger free
  // block.
  if (!rover_ || merged) rover_ = b;
  ReleaseSRWLockExclusive(AsLock(&lock_));
}

void MTempArena::TearDown() noexcept {
  AcquireSRWLockExclusive(AsLock(&lock_));
  // The memory is given back after the lock is released; without an arena raw is null, which Free
  // ignores.
  void* raw = created_ ? raw_ : nullptr;
  base_ = nullptr;
  raw_ = nullptr;
  rover_ = nullptr;
  created_ = false;
  ReleaseSRWLockExclusive(AsLock(&lock_));
  MMemFree(raw);
}

// ---- reference-counted strings ----

namespace {

// Count, length and capacity sit in the 12 bytes right before the text, which is where the string
// handle points.
struct RefStringHeader {
  std::int32_t refs;
  std::int32_t length;
  std::int32_t capacity;
};
static_assert(sizeof(RefStringHeader) == 12);

struct EmptyRefString {
  RefStringHeader header{0, 0, 0};
  char text[4]{};
};
constinit EmptyRefString g_emptyString;

RefStringHeader* RefHeader(char* text) {
  return reinterpret_cast<RefStringHeader*>(text - sizeof(RefStringHeader));
}

}  // namespace

// Capacity equals the length; texts over 0x7FFFFF00 bytes or an exhausted allocator give a null
// handle.
MRefString MakeRefString(const char* text) noexcept {
  std::size_t len = std::strlen(text);
  if (len > 0x7FFFFF00) return {nullptr};
  auto* h = static_cast<RefStringHeader*>(MMemAlloc(sizeof(RefStringHeader) + len + 1));
  if (!h) return {nullptr};
  h->refs = 1;
  h->length = static_cast<std::int32_t>(len);
  h->capacity = static_cast<std::int32_t>(len);
  char* out = reinterpret_cast<char*>(h + 1);
  std::memcpy(out, text, len + 1);
  return {out};
}

std::int32_t RefStringCount(const MRefString& string) noexcept {
  return string.text ? RefHeader(string.text)->refs : 0;
}

// A count of 1 frees the block, a larger count is decremented and a count of 0 is left alone; the
// shared empty string is never freed, and the handle always ends up pointing at it.
void ReleaseRefString(MRefString* string) noexcept {
  if (!string || !string->text) return;
  RefStringHeader* h = RefHeader(string->text);
  if (string->text != g_emptyString.text) {
    if (h->refs == -1) {
      h->refs = 1;
      MMemFree(h);
    } else if (h->refs == 1) {
      MMemFree(h);
    } else if (h->refs != 0) {
      --h->refs;
    }
  }
  string->text = g_emptyString.text;
}

}  // namespace lumvik::engine

// ---- the program's global allocation functions ----

namespace {

// Retries while a new_handler is installed; a request over kMaxRequestBytes throws at once, since
// the allocator refuses it every time and no handler could help.
void* NewOrThrow(std::size_t n) {
  for (;;) {
    if (void* p = lumvik::engine::MMemAlloc(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler || n > lumvik::engine::kMaxRequestBytes) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t n) { return NewOrThrow(n); }
void* operator new[](std::size_t n) { return NewOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return lumvik::engine::MMemAlloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return lumvik::engine::MMemAlloc(n);
}
// Every delete form goes to MMemFree, which picks the path from the block's header, so a pointer
// freed here must have come from these operator new forms or MMemAlloc.
void operator delete(void* p) noexcept { lumvik::engine::MMemFree(p); }
void operator delete[](void* p) noexcept { lumvik::engine::MMemFree(p); }
void operator delete(void* p, std::size_t) noexcept { lumvik::engine::MMemFree(p); }
void operator delete[](void* p, std::size_t) noexcept { lumvik::engine::MMemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { lumvik::engine::MMemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { lumvik::engine::MMemFree(p); }
