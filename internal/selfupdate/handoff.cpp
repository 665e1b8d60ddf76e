/*
 * Runs the apply and rescue modes. Both begin in commonStart, which takes the transaction lock
 * and, when a parent pid is given, the parent process; Held keeps both until the mode returns.
 * Apply verifies the prepared catalog, prepares the journal, publishes the hand-off file, waits
 * for the old launcher to exit, replaces the files and passes to confirm, which commits or rolls
 * back. Rescue waits for any parent, recovers and starts the launcher without a token.
 */
#include "internal/selfupdate/handoff.h"

#include <windows.h>

#include "common/build_settings.h"
#include "common/format.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/catalog.h"
#include "internal/selfupdate/launcher_process.h"
#include "internal/selfupdate/platform_copy.h"
#include "internal/selfupdate/platform_windows.h"
#include "internal/selfupdate/transaction.h"
#include "internal/selfupdate/waits.h"

namespace lumvik::selfupdate {

namespace {

DWORD ms(milliseconds wait) { return static_cast<DWORD>(Scaled(wait).count()); }

// What both modes hold for the whole run.
struct Held {
  FileLock lock;
  ParentProcess parent;
  bool hasParent = false;
};

// Removes what killed runs left, while this run holds the locks that own those names. What
// cannot be deleted stays and changes nothing here (Cleanup names what it finds left in the
// transaction folder).
void removeStale(const HandoffRun& run) {
  RemoveStaleTemporaries(Tx(run.root), {".copy-", ".write-"});
  Result<FileLock> download = Lock(winpath::Join(run.cache, "download.lock"));
  // Cache temporaries are removed only when download.lock can be taken here; when it cannot, the
  // cache is left as it is.
  if (download.ok()) RemoveStaleTemporaries(run.cache, {".write-"});
}

Error commonStart(const HandoffRun& run, Held& held) {
  std::string tx = Tx(run.root);
  if (Error e = NoLinks(tx)) return e;
  if (Error e = MakeFolders(tx)) return e;
  // The parent is opened before the lock is waited for. In apply mode any failure to open it ends
  // the run, while rescue lets only ERROR_INVALID_PARAMETER pass, with hasParent left false.
  if (run.parent > 0) {
    Result<ParentProcess> parent = Parent(run.parent, run.root);
    if (parent.ok()) {
      held.parent = std::move(*parent);
      held.hasParent = true;
    } else if (!(run.rescue && parent.error().IsSystem(ERROR_INVALID_PARAMETER))) {
      return parent.error();
    }
  }
  Result<FileLock> lock = LockWithin(winpath::Join(tx, "lock"), Scaled(kLockWait));
  if (!lock.ok()) return lock.error();
  held.lock = std::move(*lock);
  removeStale(run);
  return Error();
}

// A roll-back may meet the files of a launcher that has just ended, or of its children, still
// open for a moment: those refusals change nothing, so they are retried for a few seconds.
Error recoverRetrying(const std::string& root) {
  ULONGLONG end = GetTickCount64() + ms(kInUseRetry);
  for (;;) {
    Error e = Recover(root);
    // Returns the first result that is not an in-use refusal, or the last refusal once the
    // deadline has passed, polling every 200 ms.
    if (!IsInUse(e) || GetTickCount64() >= end) return e;
    Sleep(200);
  }
}

Error rollbackAndRestart(const HandoffRun& run, const Error& cause) {
  // When recovery fails the old launcher is not started; the cause and the recovery error are
  // returned together.
  if (Error e = recoverRetrying(run.root)) return Errorf("%s; recovery preserved: %w", cause.Text(), e);
  // The old launcher gets no token. On success the original cause is still returned, so the run
  // reports the failed update.
  Result<StartedLauncher> old = start(run.root, "", run.config);
  if (!old.ok()) return old.error();
  return cause;
}

Result<Catalog> preparedCatalog(const HandoffRun& run) {
  Result<std::string> bytes = Read(winpath::Join(run.cache, "prepared.json"), kEnvelopeLimit);
  if (!bytes.ok()) return bytes.error();
  Catalog catalog;
  if (Error e = Verify(*bytes, &catalog)) return e;
  // Compare must place the catalog's version after this build's launcher version, and the release
  // must not be recorded as failed for this root.
  if (Compare(catalog.Version, build::kLauncherVersionUtf8) <= 0 || Failed(run.root, catalog)) {
    return Error::New("release is not eligible");
  }
  return catalog;
}

// From the new launcher's start to the commit or the roll-back.
Error confirm(const HandoffRun& run, const Catalog& catalog, Journal& journal) {
  Result<StartedLauncher> launcher = start(run.root, journal.Token, run.config);
  if (!launcher.ok()) return rollbackAndRestart(run, launcher.error());
  LauncherWatch watch(launcher->process.get());
  std::string marker = ReadyMarkerPath(run.root, journal.Token);
  // The marker must name this catalog's version, the pid just started and this journal's token, so
  // a marker written by any other launcher never matches.
  std::string expected = ReadyMarkerText(catalog.Version, launcher->pid, journal.Token);
  ULONGLONG end = GetTickCount64() + ms(kConfirmWait);
  bool confirmed = false;
  while (!confirmed && GetTickCount64() < end) {
    if (watch.Ended(0)) return rollbackAndRestart(run, Error::New("new launcher exited before confirmation"));
    Result<std::string> text = Read(marker, 256);
    if (text.ok() && *text == expected) confirmed = true;
    else Sleep(100);
  }
  if (confirmed) {
    // Confirmation alone is not enough: the launcher must still be running when kSurvival has
    // passed, or the update is rolled back.
    if (watch.Ended(ms(kSurvival))) {
      return rollbackAndRestart(run, Error::New("new launcher failed after confirmation"));
    }
    if (Error e = Commit(run.root, journal)) return Errorf("new launcher is running; cleanup pending: %w", e);
    RemoveFile(marker);
    return Error();
  }
  // An unconfirmed launcher is stopped before any roll-back. If it cannot be stopped, or does not
  // end within kKillWait, recovery is left for a later run.
  if (!TerminateProcess(launcher->process.get(), 1)) {
    return Errorf("cannot stop unconfirmed launcher; recovery retained: %w", Error::System(GetLastError()));
  }
  if (watch.Ended(ms(kKillWait))) return rollbackAndRestart(run, Error::New("new launcher did not confirm startup"));
  return Error::New("unconfirmed launcher still running; recovery retained");
}

}  // namespace

Error RunApply(const HandoffRun& run) {
  Held held;
  if (Error e = commonStart(run, held)) return e;
  if (!held.hasParent) return Error::New("apply requires parent process");
  Result<Catalog> catalog = preparedCatalog(run);
  if (!catalog.ok()) return catalog.error();
  Result<Journal> journal = PrepareTransaction(run.root, winpath::Join(run.cache, "stage"), *catalog);
  if (!journal.ok()) return journal.error();
  // The hand-off file holds the parent pid and the token on two lines, for example 4242, a
  // newline, then the 32-digit token.
  std::string handoff = Decimal(run.parent) + "\n" + journal->Token;
  if (Error e = Atomic(winpath::Join(run.cache, "handoff.ready"), handoff)) {
    Recover(run.root);  // only the prepared journal to clean up
    return e;
  }
  if (Error e = held.parent.waitParentExit(Scaled(kParentWaitApply))) {
    Recover(run.root);
    return e;
  }
  held.parent.Close();
  if (Error e = ApplyFiles(run.root, *journal)) return rollbackAndRestart(run, e);
  return confirm(run, *catalog, *journal);
}

Error RunRescue(const HandoffRun& run) {
  Held held;
  if (Error e = commonStart(run, held)) return e;
  if (held.hasParent) {
    if (Error e = held.parent.waitParentExit(Scaled(kParentWaitRescue))) return e;
    held.parent.Close();
  }
  if (Error e = Recover(run.root)) return e;
  Result<StartedLauncher> launcher = start(run.root, "", run.config);
  return launcher.ok() ? Error() : launcher.error();
}

}  // namespace lumvik::selfupdate
