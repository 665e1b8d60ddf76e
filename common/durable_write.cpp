/*
 * Runs the durable replacement as a fixed chain: write, flush, beforeClose, close, beforeReplace,
 * then the move. Each step runs only while nothing before it failed, except the close, which
 * always runs. A step the caller gives takes the place of its plain Win32 call, and any failure
 * removes the temporary name.
 */
#include "common/durable_write.h"

#include <algorithm>
#include <utility>

#include "common/fileinfo.h"

namespace lumvik {

namespace {

constexpr std::size_t kWritePiece = 1 << 20;

Error PlainWrite(HANDLE file, std::string_view temp, std::string_view bytes) {
  while (!bytes.empty()) {
    // Pieces of at most 1 MiB keep each size within a DWORD; a 3 MiB buffer goes out as three
    // writes.
    const DWORD piece = static_cast<DWORD>(std::min(bytes.size(), kWritePiece));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data(), piece, &wrote, nullptr)) return Error::System(GetLastError(), "write", temp);
    // A short write is a failure, reported as ERROR_WRITE_FAULT, and it is not retried.
    if (wrote != piece) return Error::System(ERROR_WRITE_FAULT, "write", temp);
    bytes.remove_prefix(piece);
  }
  return {};
}

Error PlainFlush(HANDLE file, std::string_view temp) {
  if (!FlushFileBuffers(file)) return Error::System(GetLastError(), "flush", temp);
  return {};
}

Error PlainReplace(std::string_view temp, std::string_view target) {
  if (!MoveFileExW(Win32Path(temp).c_str(), Win32Path(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error::System(GetLastError(), "rename", temp);
  }
  return {};
}

// The result is ignored, so a failed cleanup never changes the error that is returned.
void PlainRemove(std::string_view temp) { DeleteFileW(Win32Path(temp).c_str()); }

}  // namespace

Error ReplaceDurably(UniqueFile file, std::string_view temp, std::string_view target, std::string_view bytes,
                     const DurableWriteSteps& steps) {
  Error failure = steps.write ? steps.write(file.get(), temp, bytes) : PlainWrite(file.get(), temp, bytes);
  if (!failure) failure = steps.flush ? steps.flush(file.get(), temp) : PlainFlush(file.get(), temp);
  if (!failure && steps.beforeClose) failure = steps.beforeClose(file.get(), temp);
  if (steps.close) {
    // release hands the handle to the caller's close step, so UniqueFile does not close it again.
    Error closed = steps.close(file.release(), temp);
    if (!failure) failure = std::move(closed);
  } else {
    file.reset();
  }
  if (!failure && steps.beforeReplace) failure = steps.beforeReplace();
  if (!failure) failure = steps.replace ? steps.replace(temp, target) : PlainReplace(temp, target);
  if (failure) {
    if (steps.remove) {
      steps.remove(temp);
    } else {
      PlainRemove(temp);
    }
  }
  return failure;
}

}  // namespace lumvik
