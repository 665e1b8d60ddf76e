/*
 * Opens installed files for shared sequential reading and hashes an open file from its position to
 * its end in 1 MiB reads, honouring pauses and reporting progress at most every 150 ms.
 */
#include "internal/release/file_hash.h"

#include <chrono>
#include <memory>

#include "common/fileinfo.h"
#include "common/sha256.h"
#include "internal/release/progress.h"

namespace lumvik::release {

namespace {

constexpr std::size_t kPiece = 1 << 20;
constexpr auto kRecordInterval = std::chrono::milliseconds(150);

}  // namespace

UniqueFile openForReading(std::string_view path) {
  return UniqueFile(CreateFileW(Win32Path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

Result<FileDigest> hashToEnd(const Context& ctx, HANDLE f, std::string_view path,
                             const HashProgress& onProgress) {
  // One buffer for every file hashed on this thread: verifying 200,000 files allocates once.
  thread_local std::unique_ptr<char[]> buffer(new char[kPiece]);
  Sha256 hash;
  FileDigest out;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    // Checked before each read, so a pause takes effect within one piece.
    if (Error e = WaitIfPaused(ctx)) return e;
    DWORD got = 0;
    if (!ReadFile(f, buffer.get(), static_cast<DWORD>(kPiece), &got, nullptr)) {
      return Error::System(GetLastError(), "read", path);
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    hash.Update(buffer.get(), got);
    out.size += got;
    const auto now = std::chrono::steady_clock::now();
    // The timer starts at the call, so a file hashed within 150 ms reports nothing; the final size
    // is only returned.
    if (onProgress && now - last >= kRecordInterval) {
      last = now;
      onProgress(out.size);
    }
  }
  out.sha256 = hash.FinishHex();
  return out;
}

}  // namespace lumvik::release
