/*
 * Attaches a progress Reporter, a pause-file path and the current transfer's file and position to
 * a Context, and completes progress records from them. Once beginOverall turns tracking on,
 * ReportProgress adds an overall value on a 0 to 10000 scale. Preparation, meaning prepared plus
 * in-flight bytes over totalBytes, fills 0 to 9000, applying adds up to 900 above that, and
 * "complete" sets 10000. readTransfer reads one block in pieces and feeds downloaded and incoming
 * counts into the same Reporter. WaitIfPaused polls the pause file and resends the last record as
 * paused and resumed.
 */
#include "internal/release/progress.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/format.h"
#include "common/text.h"

namespace lumvik::release {

namespace {

const ContextKey<Reporter> progressKey{"progress"};
const ContextKey<std::string> pauseFileKey{"pause-file"};
const ContextKey<std::string> transferFileKey{"transfer-file"};
const ContextKey<TransferPosition> transferPositionKey{"transfer-position"};

constexpr std::size_t kTransferPiece = 65536;
constexpr auto kRecordInterval = std::chrono::milliseconds(150);
constexpr DWORD kPausePollMs = 100;

// The pause file's existence, without following links.
Result<bool> probePauseFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Anything at the path pauses, a folder included. Not-found means no pause, and any other
  // failure is wrapped with the "verificar pausa" prefix.
  if (GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return true;
  Error e = Error::System(GetLastError(), "GetFileAttributesEx", path);
  if (e.IsNotFound()) return false;
  return Errorf("verificar pausa: %w", e);
}

}  // namespace

// Example: done 4500, total 9000, span 9000 gives 0.5 × 9000 = 4500. done 1, total 3, span 900
// gives 300 after truncation.
std::int64_t fraction(std::int64_t done, std::int64_t total, std::int64_t span) {
  if (done < 1 || total < 1) return 0;
  if (done >= total) return span;
  return static_cast<std::int64_t>(static_cast<double>(done) / static_cast<double>(total) *
                                   static_cast<double>(span));
}

// Every overall update in this file goes through here, so the value sent never decreases.
void Reporter::raiseOverall(std::int64_t value) { overall = std::max(overall, value); }

// incoming is capped at the bytes not yet prepared, so an in-flight block cannot push preparation
// past totalBytes. Example: total 9000, prepared 4500, incoming 1000 gives 5500 of 9000, scaled to
// 5500.
void Reporter::updateOverall() {
  raiseOverall(fraction(prepared + std::min(totalBytes - prepared, incoming), totalBytes,
                        kPreparationSpan));
}

Context WithProgress(const Context& ctx, ProgressSink sink) {
  // Each call makes a new Reporter, shared by every context derived from the returned one.
  auto r = std::make_shared<Reporter>();
  r->emit = std::move(sink);
  return ctx.With(progressKey, std::move(r));
}

Context WithPauseFile(const Context& ctx, std::string path) {
  return ctx.With(pauseFileKey, std::make_shared<std::string>(std::move(path)));
}

Context WithTransferFile(const Context& ctx, std::string releasePath) {
  return ctx.With(transferFileKey, std::make_shared<std::string>(std::move(releasePath)));
}

Context WithTransferPosition(const Context& ctx, std::int64_t offset, std::int64_t total) {
  return ctx.With(transferPositionKey, std::make_shared<TransferPosition>(TransferPosition{offset, total}));
}

Reporter* ReporterOf(const Context& ctx) { return ctx.Get(progressKey); }

void ReportProgress(const Context& ctx, Progress& record) {
  Reporter* r = ReporterOf(ctx);
  // With no reporter or no sink, the record is left untouched and nothing is sent.
  if (!r || !r->emit) return;
  record.DownloadedBytes = r->downloaded;
  if (r->tracking) {
    r->updateOverall();
    if (record.Phase == "applying" && record.TotalBytes > 0) {
      // Applying maps DoneBytes/TotalBytes onto 9000 to 9900. Example: 1 of 3 gives 9000 + 300 =
      // 9300.
      r->raiseOverall(kPreparationSpan + fraction(record.DoneBytes, record.TotalBytes, kApplySpan));
    } else if (record.Phase == "complete") {
      r->raiseOverall(kOverallScale);
    }
    record.OverallDone = r->overall;
    record.OverallTotal = kOverallScale;
  }
  // last is kept so that WaitIfPaused can resend the latest record with only the phase and speed
  // changed.
  r->last = record;
  r->emit(record);
}

// Without a reporter this does nothing. Once set, tracking stays on for the reporter's lifetime.
void beginOverall(const Context& ctx, std::int64_t totalBytes) {
  if (Reporter* r = ReporterOf(ctx)) {
    r->tracking = true;
    r->totalBytes = totalBytes;
  }
}

void advanceOverall(const Context& ctx, std::int64_t bytes) {
  Reporter* r = ReporterOf(ctx);
  if (!r || !r->tracking) return;
  // The increment is capped at what remains, so prepared never passes totalBytes. With totalBytes
  // 0 it adds nothing. incoming is reset because the finished block is now counted in prepared.
  r->prepared += std::min(bytes, r->totalBytes - r->prepared);
  r->incoming = 0;
  r->updateOverall();
}

void finishPreparation(const Context& ctx) {
  Reporter* r = ReporterOf(ctx);
  if (!r || !r->tracking) return;
  r->prepared = r->totalBytes;
  r->incoming = 0;
  // The value is raised to 9000 even when totalBytes is 0, which the zero-total case relies on.
  r->raiseOverall(kPreparationSpan);
}

Error readTransfer(const Context& ctx, Reader& body, std::int64_t size, std::string& data) {
  Reporter* r = ReporterOf(ctx);
  const std::string* file = ctx.Get(transferFileKey);
  const TransferPosition* pos = ctx.Get(transferPositionKey);
  const std::int64_t offset = pos ? pos->offset : 0;
  // Without a transfer position, the block counts from 0 out of its own size.
  const std::int64_t total = pos ? pos->total : size;
  const auto start = std::chrono::steady_clock::now();
  auto last = start;

  // Room for size + 1 bytes lets the caller tell a body longer than announced from an exact one. A
  // negative size allows a single byte.
  const std::size_t limit = size < 0 ? 1 : static_cast<std::size_t>(size) + 1;
  data.resize(limit);
  std::size_t received = 0;

  auto reportTransfer = [&] {
    if (!r || !r->emit) return;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Progress rec;
    rec.Phase = "transfer";
    rec.Unit = "file";
    rec.File = file ? *file : std::string();
    rec.DoneBytes = offset + static_cast<std::int64_t>(received);
    rec.TotalBytes = total;
    rec.BytesPerSecond =
        elapsed > 0 ? static_cast<std::int64_t>(static_cast<double>(received) / elapsed) : 0;
    ReportProgress(ctx, rec);
  };

  reportTransfer();
  for (;;) {
    if (Error e = ctx.Err()) return e;
    std::size_t want = std::min(kTransferPiece, limit - received);
    std::size_t got = 0;
    // When the buffer is full (want 0), the loop ends as if the body had ended, without calling
    // the reader again.
    Error readError = want == 0 ? Error::EndOfFile() : body.Read(data.data() + received, want, &got);
    if (got > 0) {
      received += got;
      if (r) {
        r->downloaded += static_cast<std::int64_t>(got);
        // incoming is this block's running total, which updateOverall adds to the prepared bytes.
        r->incoming = static_cast<std::int64_t>(received);
      }
    }
    auto now = std::chrono::steady_clock::now();
    // A record goes out every 150 ms, on any read error or end, and once received reaches size.
    if (now - last >= kRecordInterval || readError ||
        static_cast<std::int64_t>(received) >= size) {
      reportTransfer();
      last = std::chrono::steady_clock::now();
    }
    if (readError.IsEndOfFile()) {
      // data is trimmed to what arrived: a short body leaves fewer than size bytes and a long one
      // exactly size + 1.
      data.resize(received);
      return Error();
    }
    if (readError) return readError;
  }
}

Error WaitIfPaused(const Context& ctx) {
  // An ended context wins before the pause file is checked, and an unset or empty path means no
  // pausing.
  if (Error e = ctx.Err()) return e;
  const std::string* path = ctx.Get(pauseFileKey);
  if (!path || path->empty()) return Error();
  Result<bool> paused = probePauseFile(*path);
  if (!paused.ok()) return paused.error();
  if (!*paused) return Error();

  Reporter* r = ReporterOf(ctx);
  // The paused and resumed records copy the last sent record, so File and byte counts stay as they
  // were. Only the phase changes, and the speed is zeroed.
  Progress saved = r ? r->last : Progress();
  saved.Phase = "paused";
  saved.BytesPerSecond = 0;
  ReportProgress(ctx, saved);
  for (;;) {
    // ctx.Sleep returns the context's error if the context ends during the 100 ms wait, which ends
    // the pause with that error.
    if (Error e = ctx.Sleep(kPausePollMs)) return e;
    paused = probePauseFile(*path);
    if (!paused.ok()) return paused.error();
    if (!*paused) break;
  }
  saved.Phase = "resumed";
  saved.BytesPerSecond = 0;
  ReportProgress(ctx, saved);
  return Error();
}

}  // namespace lumvik::release
