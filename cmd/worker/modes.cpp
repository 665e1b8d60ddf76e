/*
 * Runs the inspect, verify and update modes on one client folder and returns the text for DONE,
 * reporting each stage to a progress sink. perform checks the context and the root, creates the
 * root only in update mode, and then takes the install lock for the rest of the call. Inspect only
 * checks the local client. Verify and update recover an interrupted update, fetch the publication
 * from a catalog or a pinned manifest, validate it, and pass it to the sync engine with the native
 * pack tool. They then inspect each architecture the release covers and save the installed
 * version.
 */
#include "cmd/worker/modes.h"

#include <windows.h>

#include <vector>

#include "cmd/worker/client_checks.h"
#include "cmd/worker/fetch.h"
#include "cmd/worker/pack_tool.h"
#include "common/fileinfo.h"
#include "common/folders.h"
#include "common/format.h"
#include "common/winpath.h"
#include "internal/game/game.h"
#include "internal/release/engine.h"
#include "internal/release/fileops.h"
#include "internal/release/installed_version.h"
#include "internal/release/journal.h"

namespace lumvik::worker {

namespace {

// Creates the folder and every missing parent (the root checks run before and after); a level
// that is there but no folder is the worker's "not a folder" (ERROR_DIRECTORY).
Error makeRootFolder(const std::string& path) {
  // An existing entry that is not a folder is refused at once, with the same error that a level in
  // the chain would give.
  if (Result<FileInfo> info = LinkStatus(path); info.ok() && !info->isDir()) {
    return Error::System(ERROR_DIRECTORY, "mkdir", path);
  }
  // Each missing level is created through fileops, and a level that exists as a non-folder maps to
  // ERROR_DIRECTORY.
  FolderSteps steps;
  steps.createFolder = [](std::string_view level) { return release::fileops::CreateFolder(level); };
  steps.notAFolder = [](std::string_view level) { return Error::System(ERROR_DIRECTORY, "mkdir", level); };
  return CreateFolderChain(path, steps);
}

// Refuses to continue while a recovery is pending, because only verify and update run it. It
// returns "local" as the DONE text, since this mode fetches no publication.
Result<std::string> inspectClient(const release::ProgressSink& sink, const Options& o,
                                  const game::ClientLayout& layout) {
  if (release::RecoveryNeeded(o.root)) {
    return Error::New("atualização interrompida; use atualizar ou verificar para recuperar antes de jogar");
  }
  game::Inspection inspection = game::Inspect(o.architecture, layout);
  if (!inspection.ok) return Error::New(inspection.message);
  // Each warning becomes its own "warning" record, sent before the single "ready" record.
  for (const std::string& warning : inspection.warnings) {
    release::Progress record;
    record.Phase = "warning";
    record.Message = warning;
    sink(record);
  }
  release::Progress ready;
  ready.Phase = "ready";
  ready.Message = "Cliente " + o.architecture + " disponível";
  sink(ready);
  return std::string("local");
}

}  // namespace

Result<std::string> perform(const Context& parent, const release::ProgressSink& sink, const Options& o) {
  // Progress is wrapped before the pause file, so ReportProgress and WaitIfPaused can find both
  // through this context later.
  Context ctx = release::WithPauseFile(release::WithProgress(parent, sink), o.pauseFile);
  if (Error e = ctx.Err()) return e;
  if (Error e = checkRoot(o.root)) return e;
  // Update is the only mode that creates the root, and the second checkRoot applies the same rules
  // to the folder it just made.
  if (o.mode == "update") {
    if (Error e = makeRootFolder(o.root)) return e;
    if (Error e = checkRoot(o.root)) return e;
  }
  const game::ClientLayout layout = game::WorkerLayout(o.root, o.architecture);
  // Held until this returns, on every way out.
  Result<game::InstallLock> lock = game::Lock(o.root);
  if (!lock.ok()) return lock.error();
  // State files are checked only once the lock is held.
  if (Error e = release::checkStateFiles(o.root)) return e;

  // Inspect returns before recovery or any network access.
  if (o.mode == "inspect") return inspectClient(sink, o, layout);

  // Verify and update run the same steps.
  if (Error e = noGame(layout)) return e;
  if (Error e = ctx.Err()) return e;
  // Recovery runs before the publication is fetched, so the engine starts from a consistent
  // folder.
  if (release::RecoveryNeeded(o.root)) {
    release::Progress recovering;
    recovering.Phase = "recovering";
    recovering.Message = "Recuperando atualização interrompida";
    sink(recovering);
    if (Error e = release::Recover(o.root)) return e;
  }
  if (Error e = release::WaitIfPaused(ctx)) return e;
  release::Progress manifest;
  manifest.Phase = "manifest";
  manifest.Message = "Validando publicação confiável";
  release::ReportProgress(ctx, manifest);

  // An empty catalog selects the pinned manifest. Outside inspect, parseOptions has already
  // required either a catalog alone or both a manifest and a pin.
  Result<Publication> pub =
      o.catalog.empty() ? fetchManifest(ctx, o.manifest, o.pin) : fetchCatalog(ctx, o.catalog);
  if (!pub.ok()) return pub.error();
  const release::Manifest& m = pub->manifest;
  // The release is checked against this installation before any file is changed.
  if (Error e = validateClientRelease(o.architecture, o.root, m)) return e;
  if (Error e = release::WaitIfPaused(ctx)) return e;
  // The game is checked again after the fetch. The engine also calls ensureNoGame before it
  // applies files.
  if (Error e = noGame(layout)) return e;

  // The engine's last record: its "complete" goes on as "finalizing" at 9900, since the run
  // still has the clients to check.
  release::Progress remembered;
  // Keeps each engine record so later records can carry its counts. For example, the engine's
  // "complete" is relayed as "finalizing" at 9900, which leaves the final "complete" to this
  // function after the client checks.
  release::ProgressSink relayProgress = [&](const release::Progress& p) {
    remembered = p;
    if (remembered.Phase == "complete") {
      remembered.Phase = "finalizing";
      remembered.OverallDone = 9900;
    }
    sink(remembered);
  };
  release::BeforeApplyHook ensureNoGame = [&layout] { return noGame(layout); };
  if (Error e = release::SyncWithPacks(ctx, o.root, pub->baseUrl, relayProgress, ensureNoGame,
                                       nativePack, m)) {
    return e;
  }
  if (Error e = ctx.Err()) return e;

  std::vector<std::string> architectures;
  // A dual release has both clients inspected whatever architecture was requested; any other
  // release has only the requested one inspected.
  if (m.Architecture == "dual") {
    architectures = {"x86", "x64"};
  } else {
    architectures = {o.architecture};
  }
  for (const std::string& arch : architectures) {
    game::Inspection inspection = game::Inspect(arch, game::WorkerLayout(o.root, arch));
    if (!inspection.ok) {
      return Errorf("arquivos verificados, mas cliente %s indisponível: %s", arch, inspection.message);
    }
    for (const std::string& warning : inspection.warnings) {
      release::Progress record;
      record.Phase = "warning";
      record.Message = warning;
      // A warning repeats the last relayed counts rather than reporting zeros.
      record.OverallDone = remembered.OverallDone;
      record.OverallTotal = remembered.OverallTotal;
      record.DownloadedBytes = remembered.DownloadedBytes;
      sink(record);
    }
  }
  // The installed version is saved only here, after every client has been inspected, so any
  // earlier failure leaves it as it was.
  if (Error e = release::SaveInstalledVersion(o.root, m.Version)) return e;
  release::Progress complete;
  complete.Phase = "complete";
  complete.Message = "Cliente pronto";
  complete.OverallDone = release::kOverallScale;
  complete.OverallTotal = release::kOverallScale;
  complete.DownloadedBytes = remembered.DownloadedBytes;
  sink(complete);
  return m.Version;
}

}  // namespace lumvik::worker
