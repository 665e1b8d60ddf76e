/*
 * Turns one command line into one final report line and an exit code. run() parses the options and
 * publishes its Protocol for the crash filter while it runs. runMode runs the mode under a
 * cancellable child context; progress goes out as PROGRESS lines, and a failed progress write
 * cancels the run with that error as the cause. Exceptions become an ERROR line and exit 1.
 */
#include "cmd/worker/run.h"

#include <atomic>
#include <exception>

#include "cmd/worker/cancel_watch.h"
#include "cmd/worker/modes.h"
#include "cmd/worker/options.h"
#include "common/format.h"

namespace lumvik::worker {

namespace {

// Atomic so the crash filter can read it from any thread without taking a lock.
std::atomic<Protocol*> g_active{nullptr};

// Clears the pointer on every way out of run(), including after a caught exception.
struct ActiveGuard {
  explicit ActiveGuard(Protocol* p) { g_active.store(p); }
  ~ActiveGuard() { g_active.store(nullptr); }
};

// The reported error of a failed inspect, verify or update run.
Error reportedFailure(const Context& runCtx, const Error& failure) {
  if (!failure.IsCanceled()) return failure;
  Error cause = runCtx.Cause();
  if (cause && !(cause.kind() == Error::Kind::kCanceled)) return Join({cause, failure});
  return Errorf("operação cancelada; verifique a instalação antes de jogar: %w", failure);
}

int runMode(const Context& parent, const Options& o, Protocol& proto) {
  auto [ctx, cancel] = WithCancelCause(parent);
  CancelWatch watch;  // destroyed after ender: the poll is joined once the context has ended
  // Cancels ctx on every return. Declared after watch, it is destroyed first, so the watch's poll
  // sees the context end before watch is destroyed.
  struct EndContext {
    CancelFunc cancel;
    ~EndContext() { cancel(); }
  } ender{cancel};
  if (!o.cancelFile.empty()) watch.monitorCancellation(ctx, cancel, o.cancelFile);

  // A failed PROGRESS write cancels the run, so work stops once the launcher can no longer be told
  // about it.
  release::ProgressSink emitProgress = [&proto, cancel = cancel](const release::Progress& p) {
    if (Error e = proto.progress(p)) cancel(e);
  };

  if (o.mode == "check") {
    Result<CheckResult> r = checkPublication(ctx, o);
    if (!r.ok()) {
      // Exit 1 whether or not the ERROR line could be written.
      proto.line("ERROR", {r.error().Text()});
      return kExitFailure;
    }
    // A check whose answer never reached the launcher did not succeed.
    if (proto.line("CHECK", {r->releaseVersion, r->installedVersion})) return kExitFailure;
    return kExitSuccess;
  }

  Result<std::string> done = perform(ctx, emitProgress, o);
  // A DONE line that could not be written turns success into failure.
  if (done.ok()) return proto.line("DONE", {*done}) ? kExitFailure : kExitSuccess;
  proto.line("ERROR", {reportedFailure(ctx, done.error()).Text()});
  return kExitFailure;
}

}  // namespace

Protocol* activeProtocol() { return g_active.load(); }

// Refused options exit 2 and everything else exits 1, even when the ERROR line itself could not be
// written.
int run(const Context& ctx, const std::vector<std::string>& arguments, LineOutput& output) {
  Protocol proto(output);
  ActiveGuard active(&proto);
  try {
    Result<Options> o = parseOptions(arguments);
    if (!o.ok()) {
      proto.line("ERROR", {o.error().Text()});
      return kExitRefused;
    }
    return runMode(ctx, *o, proto);
  } catch (const std::exception& e) {
    proto.line("ERROR", {Sprintf("falha interna do trabalhador: %v", e.what())});
  } catch (...) {
    proto.line("ERROR", {"falha interna do trabalhador: exceção desconhecida"});
  }
  return kExitFailure;
}

}  // namespace lumvik::worker
