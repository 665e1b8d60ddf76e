/*
 * Unit tests for the memory manager and the temporary arena, which check the rules that memory.h
 * states. Small blocks are checked through the 16-byte header in front of each one: its tag, its
 * class index and its word. The tests cover class boundaries, chunk growth, repeated and foreign
 * frees, realloc, the 2^31-byte limit, routing of global new, use from several threads, and arena
 * splitting, merging and fallback. A global object allocates before main and allocates and frees
 * after it. Arena tests walk the address-ordered header list through FirstBlock and next.
 */
#include "pcktool/engine/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace lumvik::engine {
namespace {

// The header in front of a block. The pointer is hidden from the optimiser, which otherwise
// knows the block's bounds from the new-expression and warns about the look in front of it.
const BlockHeader& HeaderOf(const void* block) {
  auto p = reinterpret_cast<std::uintptr_t>(block);
  asm volatile("" : "+r"(p));
  // Every block's header sits exactly kBlockHeaderBytes (16) in front of the payload.
  return *reinterpret_cast<const BlockHeader*>(p - 16);
}

// Allocates during dynamic initialisation and frees during exit: both run outside main, so a
// manager that is not ready yet, or one torn down before this object, fails the whole program.
struct OutsideMain {
  std::string* early = new std::string(300, 'e');
  ~OutsideMain() {
    delete early;
    // A fresh allocation at exit as well as a free, so the manager must still serve requests, not
    // just accept releases.
    delete new std::vector<int>(1000, 7);
  }
} g_outsideMain;

// MMemSmall::Allocate serves large requests too, so the table also covers the step past 1,024
// bytes into large blocks.
TEST(MemoryManager, SizeClassBoundaries) {
  MMemSmall small;
  struct Case {
    std::size_t request;
    std::uint16_t tag;
    int cls;
    std::size_t usable;
  };
  // Requests round up to a multiple of 16. For example, 17 becomes 32 and goes to class 1, and
  // 1009 becomes 1024 and goes to class 63. A large block's word holds the request plus its
  // 16-byte header, for example 1025 + 16 = 1041.
  const Case cases[] = {
      {0, kTagSmallUsed, 0, 16},       {1, kTagSmallUsed, 0, 16},
      {16, kTagSmallUsed, 0, 16},      {17, kTagSmallUsed, 1, 32},
      {1008, kTagSmallUsed, 62, 1008}, {1009, kTagSmallUsed, 63, 1024},
      {1024, kTagSmallUsed, 63, 1024}, {1025, kTagLarge, 0, 1025},
      {70000, kTagLarge, 0, 70000},
  };
  for (const Case& c : cases) {
    void* p = small.Allocate(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << c.request;
    const BlockHeader& h = HeaderOf(p);
    EXPECT_EQ(h.tag, c.tag) << c.request;
    EXPECT_EQ(h.classIndex, c.cls) << c.request;
    if (c.tag == kTagLarge)
      EXPECT_EQ(h.word, c.request + 16) << c.request;
    else
      EXPECT_EQ(h.word, 0u) << c.request;
    // Fills the whole class size, not just the request, because the class size is what the block
    // promises to hold.
    std::memset(p, 0xAB, c.usable);
    small.Free(p);
  }
  // Slots per chunk are 0x80000 bytes divided by the slot size (block plus header): 524288 / 32 =
  // 16384 for class 0, and 524288 / 1040 = 504 (rounded down) for class 63.
  EXPECT_EQ(small.Pool(0).slotsPerChunk, 16384);
  EXPECT_EQ(small.Pool(63).slotsPerChunk, 504);
  EXPECT_EQ(small.FreeList(63).totalSlots, 504u);
}

TEST(MemoryManager, ChunksGrowAndFreesAreCountedOnce) {
  MMemSmall small;
  std::vector<void*> blocks;
  // 505 requests of 1,024 bytes are one more than a chunk of class 63 holds, so a second chunk
  // must be taken.
  for (int i = 0; i < 505; ++i) blocks.push_back(small.Allocate(1024));
  EXPECT_EQ(small.Pool(63).chunkCount, 2);
  EXPECT_EQ(small.FreeList(63).totalSlots, 1008u);
  EXPECT_EQ(small.FreeList(63).freeSlots, 1008u - 505u);
  // Slots of one chunk are handed out in address order.
  EXPECT_EQ(static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]), 1040);

  small.Free(blocks[0]);
  small.Free(blocks[0]);  // already free: no effect
  // Only the first free counts: one slot goes back to the list and freeOps rises once.
  EXPECT_EQ(small.FreeList(63).freeSlots, 1008u - 504u);
  EXPECT_EQ(small.Pool(63).freeOps, 1);
  // The free list is last-in first-out.
  EXPECT_EQ(small.Allocate(1024), blocks[0]) << "newest free slot first";

  // Foreign headers are left alone.
  alignas(16) unsigned char fake[64] = {};
  auto* h = reinterpret_cast<BlockHeader*>(fake);
  // Tags 0 and 999 are neither used-small nor large, so Free must leave them alone.
  for (std::uint16_t tag : {std::uint16_t{0}, std::uint16_t{999}}) {
    h->tag = tag;
    small.Free(fake + 16);
  }
  h->tag = kTagSmallUsed;
  // A class index of 64 is one past the last class.
  h->classIndex = 64;
  small.Free(fake + 16);
  // 503 again, since blocks[0] was taken back and none of the fake frees added a slot.
  EXPECT_EQ(small.FreeList(63).freeSlots, 1008u - 505u);
  for (void* p : blocks) small.Free(p);
}

TEST(MemoryManager, ReallocKeepsContentAndFailsCleanly) {
  char* p = static_cast<char*>(MMemAlloc(20));
  std::memcpy(p, "0123456789abcdefghi", 20);
  EXPECT_EQ(MMemRealloc(p, 32), p) << "fits its class";
  char* q = static_cast<char*>(MMemRealloc(p, 5000));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "0123456789abcdefghi");
  char* r = static_cast<char*>(MMemRealloc(q, 100000));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "0123456789abcdefghi");
  EXPECT_EQ(MMemUsableSize(r), 100000u);
  // Asking for 2^31 bytes exceeds the signed 32-bit size limit, so the call fails and r must stay
  // valid.
  EXPECT_EQ(MMemRealloc(r, std::size_t{1} << 31), nullptr);
  EXPECT_STREQ(r, "0123456789abcdefghi") << "a failed realloc leaves the block";
  EXPECT_EQ(MMemRealloc(r, 0), nullptr);  // frees
  // A null block with n = 0 allocates, and 0 bytes map to class 0.
  void* fresh = MMemRealloc(nullptr, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(HeaderOf(fresh).classIndex, 0);
  MMemFree(fresh);
}

TEST(MemoryManager, RequestsOf2GiBFail) {
  const std::size_t big = std::size_t{1} << 31;
  EXPECT_EQ(MMemAlloc(big), nullptr);
  EXPECT_EQ(MMemAlloc(SIZE_MAX), nullptr);
  EXPECT_EQ(MMemTempAlloc(big), nullptr);
  EXPECT_EQ(::operator new(big, std::nothrow), nullptr);
  // The delete is only reached if new did not throw, and it keeps the result from leaking in that
  // case.
  EXPECT_THROW(::operator delete(::operator new(big)), std::bad_alloc);
  // The string's request goes through the replaced global new, so it fails the same way.
  EXPECT_THROW(std::string(big, 'x'), std::bad_alloc);
}

TEST(MemoryManager, ProgramAllocationsGoThroughTheManager) {
  auto* s = new std::string(100, 'x');
  EXPECT_EQ(HeaderOf(s).tag, kTagSmallUsed);
  std::vector<char> big(5000);
  // 5,000 bytes exceed the 1,024-byte small limit and take the large path.
  EXPECT_EQ(HeaderOf(big.data()).tag, kTagLarge);
  delete s;
}

TEST(MemoryManager, ClassesStayConsistentUnderThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &bad] {
      std::vector<unsigned char*> mine;
      for (int round = 0; round < 20000; ++round) {
        // n runs from 16 to 63, so it falls in class 0 (16), 1 (17-32), 2 (33-48) or 3 (49-63).
        std::size_t n = 16 + (round * 7 + t) % 48;  // classes 0-3, shared by all threads
        auto* p = static_cast<unsigned char*>(MMemAlloc(n));
        std::memset(p, t, n);
        mine.push_back(p);
        if (mine.size() > 64) {
          unsigned char* old = mine.front();
          // Each thread keeps 64 blocks filled with its own number. Any other byte in the oldest
          // one means another allocation overlapped it.
          if (old[0] != t || old[15] != t) ++bad;
          MMemFree(old);
          mine.erase(mine.begin());
        }
      }
      for (auto* p : mine) MMemFree(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---- the temporary arena ----

std::vector<const ArenaBlock*> Blocks(const MTempArena& arena) {
  std::vector<const ArenaBlock*> out;
  for (const ArenaBlock* b = arena.FirstBlock(); b; b = b->next) out.push_back(b);
  return out;
}

TEST(TempArena, ExactFitAndFallback) {
  MTempArena arena;
  // The largest payload is the arena size minus one 24-byte header.
  const std::size_t full = MTempArena::kDefaultBytes - 24;
  // The arena is created even though this request falls back to the general allocator.
  void* a = arena.Allocate(full + 1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(arena.Created());
  EXPECT_FALSE(arena.Contains(a)) << "one byte more than the arena holds";
  arena.Free(a);
  void* b = arena.Allocate(full);
  EXPECT_TRUE(arena.Contains(b));
  EXPECT_EQ(arena.Rover(), nullptr) << "nothing left";
  void* c = arena.Allocate(16);
  EXPECT_FALSE(arena.Contains(c)) << "a full arena serves from the general allocator";
  arena.Free(c);
  arena.Free(b);
  ASSERT_EQ(Blocks(arena).size(), 1u);
  EXPECT_EQ(Blocks(arena)[0]->size, static_cast<std::int32_t>(full));
  // The counters include requests served by the fallback: a, b and c make 3.
  EXPECT_EQ(arena.AllocCount(), 3u);
  EXPECT_EQ(arena.FreeCount(), 3u);
  void* zero = arena.Allocate(0);
  EXPECT_FALSE(arena.Contains(zero)) << "0 bytes come from the general allocator";
  arena.Free(zero);
}

TEST(TempArena, SplitsStayAlignedAndNeighboursMergeInEitherOrder) {
  for (bool firstThenSecond : {true, false}) {
    MTempArena arena;
    void* a = arena.Allocate(100);
    void* b = arena.Allocate(37);
    void* c = arena.Allocate(1000);
    for (void* p : {a, b, c}) {
      ASSERT_TRUE(arena.Contains(p));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    }
    auto blocks = Blocks(arena);
    ASSERT_EQ(blocks.size(), 4u);
    // The header records the requested size, negated for a used block, not the payload rounded up
    // to keep the next payload 16-aligned.
    EXPECT_EQ(blocks[0]->size, -100) << "the recorded size stays as requested";
    EXPECT_EQ(blocks[1]->size, -37);
    arena.Free(firstThenSecond ? a : b);
    arena.Free(firstThenSecond ? b : a);
    blocks = Blocks(arena);
    ASSERT_EQ(blocks.size(), 3u) << "a and b are one free block";
    // The merged block also absorbs b's 24-byte header.
    EXPECT_GE(blocks[0]->size, 100 + 37 + 24);
    EXPECT_EQ(arena.Rover(), blocks[0]);
    // a's header now lies inside the merged block, which is free (size >= 0), so the release is
    // ignored.
    arena.Free(a);  // a second release changes nothing
    EXPECT_EQ(Blocks(arena).size(), 3u);
    arena.Free(c);
    // c's release merges with the free block on each side, leaving one free block for the whole
    // arena.
    EXPECT_EQ(Blocks(arena).size(), 1u);
  }
}

TEST(TempArena, FreeBlockOfExactSizeIsTakenOnlyAsRover) {
  MTempArena arena;
  void* a = arena.Allocate(64);
  void* guard1 = arena.Allocate(16);
  void* c = arena.Allocate(32);
  void* guard2 = arena.Allocate(16);
  // Taking exactly the rover's size leaves nothing to split off, so the whole block is used.
  void* rest = arena.Allocate(static_cast<std::size_t>(arena.Rover()->size));
  for (void* p : {a, guard1, c, guard2, rest}) ASSERT_TRUE(arena.Contains(p));
  EXPECT_EQ(arena.Rover(), nullptr) << "the last free bytes are taken whole";
  arena.Free(c);  // the rover: 32 bytes
  // guard1 is still in use, which keeps a from merging with c.
  arena.Free(a);  // 64 bytes, not the rover, no neighbour to merge with
  // a's block is an exact fit but is not the rover, so the request falls back to the general
  // allocator.
  void* other = arena.Allocate(64);
  EXPECT_FALSE(arena.Contains(other)) << "elsewhere a block must be larger than the request";
  arena.Free(other);
  EXPECT_EQ(arena.Allocate(32), c) << "the rover is taken at exactly its size";
  // After the rover is taken, the rover moves on to a's header, 24 bytes before its payload.
  EXPECT_EQ(arena.Rover(), reinterpret_cast<const ArenaBlock*>(static_cast<char*>(a) - 24));
  EXPECT_EQ(arena.Allocate(64), a);
}

TEST(RefString, ReleaseRules) {
  MRefString s = MakeRefString("shared name");
  ASSERT_NE(s.text, nullptr);
  EXPECT_EQ(RefStringCount(s), 1);
  // The counter is a 32-bit integer 12 bytes before the text.
  std::int32_t* counter = reinterpret_cast<std::int32_t*>(s.text - 12);
  *counter = 3;
  MRefString copy = s;
  // With a counter of 3, the release only decrements. The released copy then points to the shared
  // empty string.
  ReleaseRefString(&copy);
  EXPECT_EQ(*counter, 2) << "decremented";
  EXPECT_STREQ(copy.text, "");
  EXPECT_EQ(RefStringCount(copy), 0) << "the shared empty string";
  ReleaseRefString(&copy);  // the empty string: nothing
  EXPECT_EQ(RefStringCount(copy), 0);
  *counter = 1;
  ReleaseRefString(&s);  // frees
  EXPECT_STREQ(s.text, "");
  MRefString locked = MakeRefString("locked");
  *reinterpret_cast<std::int32_t*>(locked.text - 12) = -1;
  // A counter of -1 marks a locked string, which is unlocked and freed.
  ReleaseRefString(&locked);
  EXPECT_STREQ(locked.text, "");
}

}  // namespace
}  // namespace lumvik::engine
