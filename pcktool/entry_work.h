// What the worker threads of apply and verify compute for one source entry ahead of the main
// thread (see work_ahead.h). Each computation only reads: the source file, and the package
// through its locked read calls. Whatever it cannot settle for certain (a failed read, an entry
// that does not decode to exactly its length, an odd record) it reports as not ok, and the main
// thread then runs the serial code for that entry, which raises the error the serial run would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pcktool/engine/pack_game.h"
#include "pcktool/engine/package.h"
#include "pcktool/source.h"
#include "pcktool/work_ahead.h"

namespace lumvik::pcktool {

// One worker's buffers and zlib streams, kept from one item to the next.
class EntryWorkContext {
 public:
  EntryWorkContext() noexcept;
  ~EntryWorkContext();
  EntryWorkContext(const EntryWorkContext&) = delete;
  EntryWorkContext& operator=(const EntryWorkContext&) = delete;

  struct Streams;
  Streams* streams() { return streams_.get(); }
  ByteBuffer source, stored, window;
  // Large buffers are not kept past their item, so that only one large entry is ever held.
  void Trim();

 private:
  std::unique_ptr<Streams> streams_;
};

// Check pass: does the package hold exactly the source bytes under the entry's name?
struct CheckOutcome {
  bool ok = false;
  bool exists = false;
  bool matches = false;
};
CheckOutcome CheckAhead(engine::MFilePackage& package, const SourceEntry& entry,
                        EntryWorkContext& context);

// Buffers passed from the workers to the main thread and back, so that each entry does not map
// fresh memory (page faults, and unmapping in a process with several threads, cost much under
// Wine). Small buffers only, and no more than the work-ahead budget in all.
class BufferPool {
 public:
  // Room for n bytes.
  ByteBuffer Get(std::uint64_t n);
  void Put(ByteBuffer buffer);

 private:
  SlimLock lock_;
  std::vector<ByteBuffer> free_;
  std::uint64_t pooledBytes_ = 0;
};

// Write pass: the source read again and put in the stored form that AppendFile and ReplaceFile
// would write (zlib level 1 when that is shorter than the content, else the content itself).
struct StoredForm {
  bool ok = false;
  ByteBuffer bytes;  // from the pool; the main thread gives it back
  std::uint32_t entryLength = 0;
  std::uint32_t storedLength = 0;  // equal to entryLength when stored raw
};
StoredForm StoreAhead(const SourceEntry& entry, EntryWorkContext& context, BufferPool& pool);

// Verify: ok only when the entry exists and equals the source byte for byte.
struct VerifyOutcome {
  bool ok = false;
};
VerifyOutcome VerifyAhead(engine::MFilePackGame& game, const SourceEntry& entry,
                          EntryWorkContext& context);

}  // namespace lumvik::pcktool
