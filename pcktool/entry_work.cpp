#include "pcktool/entry_work.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace lumvik::pcktool {
namespace {

// Decoded content is compared in pieces of this size, so no buffer of the entry's length is
// needed for it.
constexpr std::uint32_t kWindowBytes = 256u << 10;
constexpr std::uint64_t kKeptBufferBytes = 16u << 20;
// Enough for every item in flight of a pass of small entries; more would only be searched.
constexpr std::size_t kPooledBuffers = 64;

enum class Decoded { kBroken, kEqual, kDifferent };

}  // namespace

// The same stream set-up as the package library's DeflateBuffer and InflateBuffer (zlib level 1,
// default window and memory level), so the stored bytes come out identical.
struct EntryWorkContext::Streams {
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterReady = false;
  bool inflaterReady = false;
  ~Streams() {
    if (deflaterReady) deflateEnd(&deflater);
    if (inflaterReady) inflateEnd(&inflater);
  }
  bool ResetDeflater() {
    if (!deflaterReady) return deflaterReady = deflateInit(&deflater, 1) == Z_OK;
    return deflateReset(&deflater) == Z_OK;
  }
  bool ResetInflater() {
    if (!inflaterReady) return inflaterReady = inflateInit(&inflater) == Z_OK;
    return inflateReset(&inflater) == Z_OK;
  }
};

EntryWorkContext::EntryWorkContext() noexcept : streams_(new (std::nothrow) Streams) {}
EntryWorkContext::~EntryWorkContext() = default;

void EntryWorkContext::Trim() {
  for (ByteBuffer* b : {&source, &stored, &window})
    if (b->capacity() > kKeptBufferBytes) b->Release();
}

namespace {

// Inflates one stored stream and compares its output with `expected` piece by piece. Broken
// when the stream does not decode completely to exactly `length` bytes: exactly the cases in
// which the library's one-call inflate into a buffer of `length` bytes fails or comes back short.
Decoded InflateAndCompare(EntryWorkContext& context, const std::uint8_t* stored,
                          std::uint32_t storedLength, const std::uint8_t* expected,
                          std::uint32_t length, bool stopAtDifference) {
  EntryWorkContext::Streams* z = context.streams();
  if (!z || !z->ResetInflater()) return Decoded::kBroken;
  std::uint8_t* window = context.window.Reserve(kWindowBytes);
  z_stream& s = z->inflater;
  s.next_in = const_cast<Bytef*>(stored);
  s.avail_in = storedLength;
  std::uint32_t produced = 0;
  bool same = true;
  for (;;) {
    const std::uint32_t left = length - produced;
    std::uint8_t spare;
    // Once `length` bytes are out, one byte of room shows whether the stream has more.
    Bytef* out = left ? window : &spare;
    const uInt room = left ? std::min(left, kWindowBytes) : 1;
    s.next_out = out;
    s.avail_out = room;
    const int rc = inflate(&s, Z_NO_FLUSH);
    const uInt got = room - s.avail_out;
    if (!left && got) return Decoded::kBroken;
    if (same && got && std::memcmp(out, expected + produced, got) != 0) {
      same = false;
      if (stopAtDifference) return Decoded::kDifferent;
    }
    produced += got;
    if (rc == Z_STREAM_END)
      return produced != length ? Decoded::kBroken : same ? Decoded::kEqual : Decoded::kDifferent;
    if (rc != Z_OK) return Decoded::kBroken;  // corrupt, or cut short (no progress possible)
  }
}

// An entry's content compared with `expected`; readStored(buffer, in/out length) reads the
// stored bytes. A raw record that keeps more stored bytes than its content is left to the
// serial read.
template <class ReadStored>
Decoded CompareEntry(EntryWorkContext& context, std::uint32_t entryLength,
                     std::uint32_t compressedLength, const std::uint8_t* expected,
                     bool stopAtDifference, ReadStored readStored) {
  const bool raw = compressedLength >= entryLength;
  if (raw && compressedLength != entryLength) return Decoded::kBroken;
  std::uint8_t* stored = context.stored.Reserve(compressedLength);
  std::uint32_t got = compressedLength;
  if (!readStored(stored, &got) || got != compressedLength) return Decoded::kBroken;
  if (raw)
    return std::memcmp(stored, expected, entryLength) == 0 ? Decoded::kEqual : Decoded::kDifferent;
  return InflateAndCompare(context, stored, compressedLength, expected, entryLength,
                           stopAtDifference);
}

// Releases large buffers however the item ends.
struct TrimAfter {
  EntryWorkContext& context;
  ~TrimAfter() { context.Trim(); }
};

}  // namespace

CheckOutcome CheckAhead(engine::MFilePackage& package, const SourceEntry& entry,
                        EntryWorkContext& context) {
  TrimAfter trim{context};
  CheckOutcome outcome;
  const std::uint8_t* bytes = ReadSourceFile(entry, context.source);
  engine::MFilePackage::FILEENTRY found;
  outcome.exists = package.GetFileEntry(entry.pckName.c_str(), &found);
  if (!outcome.exists || found.entryLength != entry.fileSize) {
    outcome.ok = true;
    return outcome;
  }
  if (found.entryLength == 0) {
    outcome.ok = outcome.matches = true;
    return outcome;
  }
  Decoded d = CompareEntry(context, found.entryLength, found.compressedLength, bytes, false,
                           [&](std::uint8_t* buffer, std::uint32_t* length) {
                             return package.ReadCompressedFile(found, buffer, length);
                           });
  outcome.ok = d != Decoded::kBroken;
  outcome.matches = d == Decoded::kEqual;
  return outcome;
}

ByteBuffer BufferPool::Get(std::uint64_t n) {
  {
    std::lock_guard<SlimLock> hold(lock_);
    for (std::size_t i = free_.size(); i-- > 0;) {
      if (free_[i].capacity() < std::max<std::uint64_t>(n, 1)) continue;
      std::swap(free_[i], free_.back());
      ByteBuffer b = std::move(free_.back());
      free_.pop_back();
      pooledBytes_ -= b.capacity();
      return b;
    }
  }
  ByteBuffer b;
  b.Reserve(n);
  return b;
}

void BufferPool::Put(ByteBuffer buffer) {
  const std::uint64_t capacity = buffer.capacity();
  if (capacity == 0 || capacity > kKeptBufferBytes) return;
  std::lock_guard<SlimLock> hold(lock_);
  if (free_.size() >= kPooledBuffers || pooledBytes_ + capacity > kWorkAheadBudget) return;
  pooledBytes_ += capacity;
  free_.push_back(std::move(buffer));
}

StoredForm StoreAhead(const SourceEntry& entry, EntryWorkContext& context, BufferPool& pool) {
  StoredForm form;
  const auto length = static_cast<std::uint32_t>(entry.fileSize);
  ByteBuffer source = pool.Get(length);
  const std::uint8_t* bytes = ReadSourceFile(entry, source);
  if (length > 0) {
    EntryWorkContext::Streams* z = context.streams();
    if (!z || !z->ResetDeflater()) return form;
    ByteBuffer packed = pool.Get(length);
    z_stream& s = z->deflater;
    s.next_in = const_cast<Bytef*>(bytes);
    s.avail_in = length;
    s.next_out = packed.data();
    s.avail_out = length;
    if (deflate(&s, Z_FINISH) == Z_STREAM_END && s.total_out < length) {
      form.bytes = std::move(packed);
      form.storedLength = static_cast<std::uint32_t>(s.total_out);
    } else {
      pool.Put(std::move(packed));
    }
  }
  if (form.bytes.capacity() == 0) {
    form.bytes = std::move(source);
    form.storedLength = length;
  } else {
    pool.Put(std::move(source));
  }
  form.entryLength = length;
  form.ok = true;
  return form;
}

VerifyOutcome VerifyAhead(engine::MFilePackGame& game, const SourceEntry& entry,
                          EntryWorkContext& context) {
  TrimAfter trim{context};
  VerifyOutcome outcome;
  const std::uint8_t* bytes = ReadSourceFile(entry, context.source);
  const engine::MFilePackGame::FILEENTRY* e = game.GetFileEntry(entry.pckName.c_str());
  if (!e || e->entryLength > kMaxEntryBytes || e->entryLength != entry.fileSize) return outcome;
  if (e->entryLength == 0) {
    outcome.ok = true;
    return outcome;
  }
  Decoded d = CompareEntry(context, e->entryLength, e->compressedLength, bytes, true,
                           [&](std::uint8_t* buffer, std::uint32_t* length) {
                             return game.ReadCompressedFile(e, buffer, length);
                           });
  outcome.ok = d == Decoded::kEqual;
  return outcome;
}

}  // namespace lumvik::pcktool
