// Progress records and the pause file: what the worker reports while it verifies, downloads and
// applies, the overall value on a 0..10000 scale that never goes back, the timed reading of one
// downloaded block, and the waits while the launcher's pause file exists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/context.h"
#include "common/error.h"
#include "common/io.h"

namespace lumvik::release {

// The record behind every PROGRESS line; field meanings are those of the line's fields.
struct Progress {
  std::int64_t OverallDone = 0;
  std::int64_t OverallTotal = 0;
  std::int64_t DownloadedBytes = 0;
  std::int64_t BytesPerSecond = 0;
  std::string Unit;
  std::string Phase;
  std::string File;
  std::int64_t DoneBytes = 0;
  std::int64_t TotalBytes = 0;
  std::string Message;
};

using ProgressSink = std::function<void(const Progress&)>;

inline constexpr std::int64_t kOverallScale = 10000;
inline constexpr std::int64_t kPreparationSpan = 9000;
inline constexpr std::int64_t kApplySpan = 900;

// One per scope: completes records (downloaded bytes, overall value) before they are sent.
struct Reporter {
  ProgressSink emit;
  Progress last;
  std::int64_t downloaded = 0;
  std::int64_t overall = 0;
  bool tracking = false;
  std::int64_t totalBytes = 0;
  std::int64_t prepared = 0;
  std::int64_t incoming = 0;

  void raiseOverall(std::int64_t value);
  void updateOverall();
};

struct TransferPosition {
  std::int64_t offset = 0;
  std::int64_t total = 0;
};

// done / total × span, truncated; 0 when either is below 1, span once done reaches total.
std::int64_t fraction(std::int64_t done, std::int64_t total, std::int64_t span);

Context WithProgress(const Context& ctx, ProgressSink sink);
Context WithPauseFile(const Context& ctx, std::string path);
Context WithTransferFile(const Context& ctx, std::string releasePath);
Context WithTransferPosition(const Context& ctx, std::int64_t offset, std::int64_t total);
// The reporter of the context, or null.
Reporter* ReporterOf(const Context& ctx);

// Completes the record in place (downloaded bytes, overall value) and sends it.
void ReportProgress(const Context& ctx, Progress& record);
void beginOverall(const Context& ctx, std::int64_t totalBytes);
void advanceOverall(const Context& ctx, std::int64_t bytes);
void finishPreparation(const Context& ctx);

// Reads one block's body into data: at most size + 1 bytes in pieces of 64 KiB, with transfer
// records at most every 150 ms (plus the first and the last). A short or long body is left as it
// is. data's memory is reused: under Wine a fresh 4 MiB buffer for every block costs about a
// third of the download rate.
Error readTransfer(const Context& ctx, Reader& body, std::int64_t size, std::string& data);

// Returns at once unless the pause file exists; then reports "paused", polls every 100 ms until
// the file is gone (reporting "resumed") or the context ends.
Error WaitIfPaused(const Context& ctx);

}  // namespace lumvik::release
