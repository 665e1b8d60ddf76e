/*
 * Compresses or decompresses a whole buffer in one zlib call per direction. Each direction holds
 * one shared stream, claimed through an atomic busy flag, initialised on first use and reset
 * before each buffer. A caller that finds it claimed builds, uses and ends a stream of its own.
 * Deflate allocates from the general allocator and inflate from the temporary arena. Both
 * allocators refuse requests above kMaxRequestBytes, which zlib then reports as an error.
 */
#include "pcktool/engine/zlib_buffers.h"

#include <zlib.h>

#include <atomic>

#include "pcktool/engine/memory.h"

namespace lumvik::engine {
namespace {

// items * size is formed in 64 bits, so the product cannot wrap before it is checked against the
// limit.
void* GeneralAlloc(void*, unsigned items, unsigned size) {
  std::uint64_t n = std::uint64_t{items} * size;
  return n > kMaxRequestBytes ? nullptr : MMemAlloc(static_cast<std::size_t>(n));
}
void GeneralFree(void*, void* block) { MMemFree(block); }

// One reusable stream per direction. Never ended: it lives as long as the process.
struct SharedStream {
  z_stream stream{};
  // ready is set only after a successful init. busy marks the stream as claimed by one call.
  bool ready = false;
  std::atomic<bool> busy{false};
};
SharedStream g_deflate;
SharedStream g_inflate;

bool InitDeflate(z_stream* s) {
  *s = z_stream{};
  s->zalloc = GeneralAlloc;
  s->zfree = GeneralFree;
  return deflateInit(s, 1) == Z_OK;
}

bool InitInflate(z_stream* s) {
  *s = z_stream{};
  s->zalloc = ZlibArenaAlloc;
  s->zfree = ZlibArenaFree;
  return inflateInit(s) == Z_OK;
}

// One Z_FINISH call: only Z_STREAM_END counts as done. Z_OK or Z_BUF_ERROR means the room ran out,
// which maps to -1. On failure *destinationLength is left unchanged. total_out is exact because
// the stream was just reset or initialised.
int RunDeflate(z_stream* s, const void* source, std::uint32_t sourceLength, void* destination,
               std::uint32_t* destinationLength) {
  s->next_in = static_cast<Bytef*>(const_cast<void*>(source));
  s->avail_in = sourceLength;
  s->next_out = static_cast<Bytef*>(destination);
  s->avail_out = *destinationLength;
  int rc = deflate(s, Z_FINISH);
  if (rc == Z_STREAM_END) {
    *destinationLength = static_cast<std::uint32_t>(s->total_out);
    return kZlibOk;
  }
  return rc == Z_OK || rc == Z_BUF_ERROR ? kZlibBufferError : kZlibOtherError;
}

int RunInflate(z_stream* s, const void* source, std::uint32_t sourceLength, void* destination,
               std::uint32_t* destinationLength) {
  s->next_in = static_cast<Bytef*>(const_cast<void*>(source));
  s->avail_in = sourceLength;
  s->next_out = static_cast<Bytef*>(destination);
  s->avail_out = *destinationLength;
  int rc = inflate(s, Z_FINISH);
  if (rc == Z_STREAM_END) {
    *destinationLength = static_cast<std::uint32_t>(s->total_out);
    return kZlibOk;
  }
  return rc == Z_BUF_ERROR || rc == Z_OK ? kZlibBufferError : kZlibOtherError;
}

}  // namespace

int DeflateBuffer(const void* source, std::uint32_t sourceLength, void* destination,
                  std::uint32_t* destinationLength) {
  // exchange returns the previous value, so false means this call now holds the stream. The
  // acquire here pairs with the release below, so each holder sees the previous holder's stream
  // state.
  if (!g_deflate.busy.exchange(true, std::memory_order_acquire)) {
    int rc = kZlibOtherError;
    // A failed init leaves ready false, so a later call tries again.
    if (!g_deflate.ready) g_deflate.ready = InitDeflate(&g_deflate.stream);
    if (g_deflate.ready && deflateReset(&g_deflate.stream) == Z_OK)
      rc = RunDeflate(&g_deflate.stream, source, sourceLength, destination, destinationLength);
    g_deflate.busy.store(false, std::memory_order_release);
    return rc;
  }
  // While the shared stream is claimed, this call uses its own stream and frees it with deflateEnd
  // before returning.
  z_stream own;
  if (!InitDeflate(&own)) return kZlibOtherError;
  int rc = RunDeflate(&own, source, sourceLength, destination, destinationLength);
  deflateEnd(&own);
  return rc;
}

int InflateBuffer(const void* source, std::uint32_t sourceLength, void* destination,
                  std::uint32_t* destinationLength) {
  if (!g_inflate.busy.exchange(true, std::memory_order_acquire)) {
    int rc = kZlibOtherError;
    if (!g_inflate.ready) g_inflate.ready = InitInflate(&g_inflate.stream);
    if (g_inflate.ready && inflateReset(&g_inflate.stream) == Z_OK)
      rc = RunInflate(&g_inflate.stream, source, sourceLength, destination, destinationLength);
    g_inflate.busy.store(false, std::memory_order_release);
    return rc;
  }
  z_stream own;
  if (!InitInflate(&own)) return kZlibOtherError;
  int rc = RunInflate(&own, source, sourceLength, destination, destinationLength);
  inflateEnd(&own);
  return rc;
}

// Same 64-bit limit check as GeneralAlloc, but memory comes from the temporary arena.
void* ZlibArenaAlloc(void*, unsigned items, unsigned size) {
  std::uint64_t n = std::uint64_t{items} * size;
  return n > kMaxRequestBytes ? nullptr : MMemTempAlloc(static_cast<std::size_t>(n));
}

void ZlibArenaFree(void*, void* block) { MMemTempFree(block); }

}  // namespace lumvik::engine
