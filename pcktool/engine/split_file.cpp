/*
 * Presents a .pck file and a companion .pkx as one logical stream: bytes below kPackSplitBoundary
 * live in the .pck, and each byte from the boundary on lives in the .pkx at its logical offset
 * minus the boundary. MSplitPackFile tracks the logical position_ and both file sizes itself,
 * opens the .pkx lazily through OpenCompanion, and sends each Seek, Read and Write to one file or
 * splits it across the boundary. Transfers go through ReadWithRetry and WriteWithRetry, which move
 * data in chunks and retry stream errors from a remembered start offset. Open must come first, and
 * Truncate can shrink the pair back to a .pck alone.
 */
#include "pcktool/engine/split_file.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstring>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/pack_setup.h"

namespace lumvik::engine {
namespace {

// 1 MiB, the largest single fread or fwrite; it is halved after each failed chunk, giving 512 KiB,
// then 256 KiB.
constexpr std::size_t kTransferChunk = 1048576;
// A stream error (not the end of the file) is retried this often, sleeping a little longer each
// time, before the transfer is given up.
constexpr int kStreamErrorRetries = 3;
constexpr DWORD kRetrySleepMs = 10;

constexpr std::int64_t kBoundary = kPackSplitBoundary;

// Leaves the stream rewound to offset 0, and reports 0 when seeking to the end fails or the
// position is negative.
std::int64_t StreamSize(std::FILE* f) {
  if (_fseeki64(f, 0, SEEK_END) != 0) return 0;
  std::int64_t size = _ftelli64(f);
  _fseeki64(f, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

bool SetStreamSize(std::FILE* f, std::int64_t size) {
  // Buffered stdio data is flushed first so that it is not written after the handle has been cut
  // to the new size.
  if (std::fflush(f) != 0) return false;
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = size;
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

template <class Transfer>
std::size_t TransferWithRetry(std::size_t length, std::FILE* stream, bool reading,
                              Transfer transfer) {
  // The starting offset lets a failed chunk be redone by seeking back to start plus the bytes
  // already confirmed.
  std::int64_t start = _ftelli64(stream);
  if (start < 0) {
    EngineReport("ftell ERROR, check whether devices support file seeking!!\n\n");
    return 0;
  }
  std::size_t chunk = kTransferChunk;
  std::size_t done = 0;
  int failures = 0;
  while (done < length) {
    std::size_t part = std::min(length - done, chunk);
    // transfer receives the offset into the buffer and the chunk length, and returns the bytes it
    // moved.
    std::size_t got = transfer(done, part);
    if (got == part) {
      done += part;
      continue;
    }
    if (reading && std::feof(stream)) {  // nothing more will come: stop now
      // At end of file the short read's bytes still count, so the result can be below length.
      done += got;
      break;
    }
    std::clearerr(stream);
    // failures counts over the whole call, not per chunk, so there are at most three retries in
    // all, sleeping 10, 20 and 30 ms.
    if (++failures > kStreamErrorRetries) {
      if (reading)
        EngineReport("Read ERROR: SIZE:%d, OFFSET:%d, TRY_READ:%d\n\n", static_cast<int>(length),
                     static_cast<int>(done), static_cast<int>(part));
      else
        EngineReport("Write ERROR: SIZE:%d, OFFSET:%d, TRY_WRITE:%d\n\n", static_cast<int>(length),
                     static_cast<int>(done), static_cast<int>(part));
      break;
    }
    Sleep(kRetrySleepMs * failures);
    // Bytes that a short transfer did move are not counted; seeking back to start + done makes the
    // retry move them again.
    if (_fseeki64(stream, start + static_cast<std::int64_t>(done), SEEK_SET) != 0) {
      EngineReport("fseek ERROR, check whether devices support file seeking!!\n\n");
      break;
    }
    if (chunk >= 2) chunk /= 2;
  }
  return done;
}

}  // namespace

// Returns the bytes actually read, or 0 for a null stream or buffer.
std::size_t ReadWithRetry(void* buffer, std::size_t length, std::FILE* stream) {
  if (!stream || !buffer) return 0;
  auto* out = static_cast<char*>(buffer);
  return TransferWithRetry(length, stream, true, [&](std::size_t at, std::size_t part) {
    return std::fread(out + at, 1, part, stream);
  });
}

std::size_t WriteWithRetry(const void* buffer, std::size_t length, std::FILE* stream) {
  if (!stream || !buffer) return 0;
  auto* in = static_cast<const char*>(buffer);
  return TransferWithRetry(length, stream, false, [&](std::size_t at, std::size_t part) {
    return std::fwrite(in + at, 1, part, stream);
  });
}

bool MSplitPackFile::Open(const char* path, const char* mode) {
  Close();
  // A path over 259 characters, or a mode too long for streamMode_, is refused before anything is
  // opened.
  if (std::strlen(path) > 259 || std::strlen(mode) >= sizeof streamMode_) return false;
  pck_ = std::fopen(path, mode);
  if (!pck_) return false;
  pckSize_ = StreamSize(pck_);
  position_ = 0;
  std::strcpy(pckPath_, path);
  std::strcpy(streamMode_, mode);
  std::strcpy(pkxPath_, path);
  // The .pkx path is only derived here; if the extension cannot be replaced it stays empty and
  // OpenCompanion later fails.
  if (!af_ReplaceExtension(pkxPath_, sizeof pkxPath_, ".pkx")) pkxPath_[0] = '\0';
  return true;
}

bool MSplitPackFile::OpenCompanion(std::uint32_t logicalSize) {
  // A logical size below the boundary needs no .pkx, so this succeeds without opening one.
  if (logicalSize < kPackSplitBoundary) return true;
  if (pkx_) return true;
  if (!pkxPath_[0]) return false;
  pkx_ = std::fopen(pkxPath_, streamMode_);
  if (!pkx_) {
    // A .pkx is created with "wb+" only in "r+b" mode and only when none exists yet; any other
    // open failure returns false.
    if (_stricmp(streamMode_, "r+b") != 0 || af_FileExists(pkxPath_)) return false;
    pkx_ = std::fopen(pkxPath_, "wb+");
    if (!pkx_) return false;
  }
  pkxSize_ = StreamSize(pkx_);
  return true;
}

bool MSplitPackFile::Close() {
  if (pkx_) std::fclose(pkx_);
  if (pck_) std::fclose(pck_);
  pkx_ = pck_ = nullptr;
  pckSize_ = pkxSize_ = position_ = 0;
  return true;
}

void MSplitPackFile::Seek(std::int64_t offset, int whence) {
  if (!pck_) return;
  // With no .pkx open the .pck alone is the stream, and position_ follows its real offset.
  if (!pkx_) {
    _fseeki64(pck_, offset, whence);
    std::int64_t at = _ftelli64(pck_);
    if (at >= 0) position_ = at;
    return;
  }
  // The split is always the boundary, so Seek maps offsets exactly as Read and Write do.
  std::int64_t extent = kBoundary + pkxSize_;
  std::int64_t target = position_;
  if (whence == SEEK_SET)
    target = offset;
  else if (whence == SEEK_CUR)
    target = position_ + offset;
  else if (whence == SEEK_END)
    target = extent + offset;
  // Targets are clamped to [0, extent]; e.g. SEEK_END with offset -10 seeks the .pkx to pkxSize_ -
  // 10. An unknown whence keeps position_ and seeks again to it.
  target = std::clamp<std::int64_t>(target, 0, extent);
  if (target < kBoundary)
    _fseeki64(pck_, target, SEEK_SET);
  else
    _fseeki64(pkx_, target - kBoundary, SEEK_SET);
  position_ = target;
}

std::size_t MSplitPackFile::Read(void* buffer, std::size_t size, std::size_t count) {
  if (!pck_ || !buffer) return 0;
  std::size_t n = size * count;
  auto* out = static_cast<char*>(buffer);
  // A read lies wholly below the boundary, wholly at or above it, or straddles it; each case is
  // handled in turn.
  if (position_ + static_cast<std::int64_t>(n) <= kBoundary) {
    std::size_t got = ReadWithRetry(out, n, pck_);
    position_ += static_cast<std::int64_t>(got);
    // Ending exactly at the boundary rewinds the .pkx, so the next read starts at its first byte.
    if (position_ == kBoundary && pkx_) _fseeki64(pkx_, 0, SEEK_SET);
    return got;
  }
  if (position_ >= kBoundary) {
    if (!pkx_) return 0;
    std::size_t got = ReadWithRetry(out, n, pkx_);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  // A straddling read, e.g. position_ = boundary - 100 and n = 300, takes 100 bytes from the .pck
  // and the other 200 from the start of the .pkx, ending at boundary + 200; the .pkx part is read
  // only if the .pck part came back whole.
  auto first = static_cast<std::size_t>(kBoundary - position_);
  std::size_t got = ReadWithRetry(out, first, pck_);
  position_ += static_cast<std::int64_t>(got);
  if (got == first && pkx_) {
    _fseeki64(pkx_, 0, SEEK_SET);
    std::size_t rest = ReadWithRetry(out + first, n - first, pkx_);
    position_ += static_cast<std::int64_t>(rest);
    got += rest;
  }
  return got;
}

std::size_t MSplitPackFile::Write(const void* buffer, std::size_t size, std::size_t count) {
  if (!pck_ || !buffer) return 0;
  std::size_t n = size * count;
  auto* in = static_cast<const char*>(buffer);
  if (position_ + static_cast<std::int64_t>(n) <= kBoundary) {
    std::size_t put = WriteWithRetry(in, n, pck_);
    position_ += static_cast<std::int64_t>(put);
    // Recorded sizes only grow while writing; only Truncate lowers them.
    pckSize_ = std::max(pckSize_, position_);
    return put;
  }
  if (position_ >= kBoundary) {
    if (!pkx_) {
      // A write past the boundary opens or creates the .pkx on demand and positions it at
      // position_ minus the boundary.
      if (!OpenCompanion(kPackSplitBoundary)) return 0;
      _fseeki64(pkx_, position_ - kBoundary, SEEK_SET);
    }
    std::size_t put = WriteWithRetry(in, n, pkx_);
    position_ += static_cast<std::int64_t>(put);
    pkxSize_ = std::max(pkxSize_, position_ - kBoundary);
    return put;
  }
  auto first = static_cast<std::size_t>(kBoundary - position_);
  std::size_t put = WriteWithRetry(in, first, pck_);
  position_ += static_cast<std::int64_t>(put);
  pckSize_ = std::max(pckSize_, position_);
  if (put < first) {
    // After a short .pck write the stream is moved to the logical position so the next call
    // continues there, and only the bytes written are returned.
    _fseeki64(pck_, position_, SEEK_SET);
    return put;
  }
  // A completed .pck part means the .pck now reaches the boundary.
  pckSize_ = std::max<std::int64_t>(pckSize_, kBoundary);
  // If the .pkx cannot be opened, only the .pck part is reported as written.
  if (!pkx_ && !OpenCompanion(kPackSplitBoundary)) return put;
  _fseeki64(pkx_, 0, SEEK_SET);
  std::size_t rest = WriteWithRetry(in + first, n - first, pkx_);
  position_ += static_cast<std::int64_t>(rest);
  pkxSize_ = std::max(pkxSize_, position_ - kBoundary);
  return put + rest;
}

bool MSplitPackFile::Truncate(std::uint32_t logicalSize) {
  if (!pck_) return false;
  if (!pkx_) {
    // Without a .pkx the .pck is cut or extended to logicalSize directly.
    if (!SetStreamSize(pck_, logicalSize)) return false;
    pckSize_ = logicalSize;
    return true;
  }
  // Above the boundary only the .pkx changes; the .pck keeps its length.
  if (logicalSize > kPackSplitBoundary) {
    if (!SetStreamSize(pkx_, std::int64_t{logicalSize} - kBoundary)) return false;
    pkxSize_ = std::int64_t{logicalSize} - kBoundary;
    return true;
  }
  // At or below the boundary the .pck takes the size and the .pkx is closed and deleted; a failed
  // delete is only logged and the call still returns true.
  if (!SetStreamSize(pck_, logicalSize)) return false;
  pckSize_ = logicalSize;
  std::fclose(pkx_);
  pkx_ = nullptr;
  pkxSize_ = 0;
  // A .pkx left behind is never read while the logical size stays at or below the boundary.
  if (std::remove(pkxPath_) != 0)
    EngineReport("MSplitPackFile::Truncate(), Can not delete [%s]", pkxPath_);
  return true;
}

}  // namespace lumvik::engine
