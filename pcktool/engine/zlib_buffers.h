// Whole-buffer zlib compression for entries and index records, on the engine's allocators.
// Each direction keeps one zlib stream that is reset between buffers (a second thread that
// finds it busy uses a stream of its own), so small records pay no per-call set-up.
#pragma once

#include <cstdint>

namespace lumvik::engine {

inline constexpr int kZlibOk = 0;
inline constexpr int kZlibBufferError = -1;
inline constexpr int kZlibOtherError = -2;

// zlib level 1, the same bytes compress2 gives. In: room at destination; out: bytes produced.
int DeflateBuffer(const void* source, std::uint32_t sourceLength, void* destination,
                  std::uint32_t* destinationLength);
// One inflate to the stream end. In: room at destination; out: bytes produced. -1 when the
// room or the input runs out first, -2 for any other zlib error.
int InflateBuffer(const void* source, std::uint32_t sourceLength, void* destination,
                  std::uint32_t* destinationLength);

// zlib allocation callbacks over the temporary arena.
void* ZlibArenaAlloc(void* opaque, unsigned items, unsigned size);
void ZlibArenaFree(void* opaque, void* block);

}  // namespace lumvik::engine
