#include "cmd/selfupdate/modes.h"

#include <windows.h>

#include <chrono>

#include "common/build_settings.h"
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/catalog.h"
#include "internal/selfupdate/deadline.h"
#include "internal/selfupdate/installer.h"
#include "internal/selfupdate/network.h"
#include "internal/selfupdate/platform_copy.h"
#include "internal/selfupdate/platform_windows.h"
#include "internal/selfupdate/transaction.h"
#include "internal/selfupdate/waits.h"

namespace lumvik::selfupdate {

namespace {

constexpr std::chrono::seconds kCheckFetchDeadline{15};

bool isNewer(const Catalog& c) { return Compare(c.Version, build::kLauncherVersionUtf8) > 0; }

// The cached catalog that still verifies, if any. A cache that no longer verifies (a key
// rotated by a new build, a damaged disk, a stricter rule) counts as absent, so it can never
// block the release that would replace it.
Result<bool> verifiedCache(const std::string& path, Catalog* cached) {
  Result<std::string> bytes = Read(path, kEnvelopeLimit);
  if (!bytes.ok()) {
    // Only a cache that does not exist is none: one out of reach must not lift the floor.
    if (IsMissing(bytes.error())) return false;
    return bytes.error();
  }
  return !Verify(*bytes, cached);
}

// Leftovers of a run that was killed mid-way: only this program's own temporary names. One that
// cannot be deleted harms nothing and blocks no download: it stays, named once.
void removeStaleTemporaries(const std::string& cache) {
  for (const Error& left : RemoveStaleTemporaries(cache, {".download-", ".write-", ".copy-"})) {
    NoteOnErrorStream("stale temporary file left in place: " + left.Text());
  }
}

}  // namespace

Error CheckMode(const Context& ctx, const RunFolders& f, Report& report) {
  const std::string releasePath = winpath::Join(f.cache, "release.json");
  Catalog chosen;
  std::string bytes;
  {
    DeadlineContext fetchCtx(ctx, kCheckFetchDeadline);
    FetchedCatalog fetched = FetchCatalog(fetchCtx.ctx(), &chosen);
    bytes = std::move(fetched.bytes);
    if (fetched.error) {
      Result<std::string> cached = Read(releasePath, kEnvelopeLimit);
      if (!cached.ok()) return fetched.error;
      if (Error e = Verify(*cached, &chosen)) return e;
      bytes = std::move(cached).value();
    }
  }

  // The guard and the store under the download lock, whose holders delete the cache's stale
  // temporaries: taken after the fetch, so its 15 s are the fetch's alone, and waited for a few
  // seconds only, since a download holds it for the whole transfer.
  Result<FileLock> lock = LockWithin(winpath::Join(f.cache, "download.lock"), Scaled(kCheckLockWait));
  if (!lock.ok()) return lock.error();
  Catalog floor;
  Result<bool> hasFloor = verifiedCache(releasePath, &floor);
  if (!hasFloor.ok()) return hasFloor.error();
  if (*hasFloor && Compare(chosen.Version, floor.Version) < 0) {
    return Error::New("catalog downgrade blocked");
  }
  if (Error e = Atomic(releasePath, bytes)) return e;

  std::string state = "CURRENT";
  if (isNewer(chosen)) state = Failed(f.root, chosen) ? "FAILED" : "AVAILABLE";
  report.Line("RESULT", {state, chosen.Version, chosen.Minimum});
  return Error();
}

Error DownloadMode(const Context& ctx, const RunFolders& f, Report& report) {
  Result<FileLock> lock = Lock(winpath::Join(f.cache, "download.lock"));
  if (!lock.ok()) return lock.error();
  removeStaleTemporaries(f.cache);

  Result<std::string> bytes = Read(winpath::Join(f.cache, "release.json"), kEnvelopeLimit);
  if (!bytes.ok()) return bytes.error();
  Catalog catalog;
  if (Error e = Verify(*bytes, &catalog)) return e;
  if (!isNewer(catalog) || Failed(f.root, catalog)) return Error::New("release is not eligible");

  const std::string setup = winpath::Join(f.cache, "setup.exe");
  ProgressPrinter printer(report);
  if (Error e = Download(ctx, setup, std::ref(printer), catalog)) return e;

  // prepared.json names a ready stage: it goes before the stage does, so no failure below can
  // leave it naming a stage that is gone or half made.
  if (Error e = RemoveFile(winpath::Join(f.cache, "prepared.json"))) return e;
  const std::string stage = winpath::Join(f.cache, "stage");
  if (Error e = RemoveTree(stage)) return e;
  InstallerRun run = RunHidden(ctx, setup, {"--extract-update", stage});
  if (run.error) return Errorf("stage failed: %v %s", run.error, run.output);

  for (const File& file : catalog.Files) {
    if (Error e = Match(winpath::Join(stage, file.Name), file)) return e;
  }
  if (Error e = Copy(f.self, winpath::Join(f.cache, "apply.exe"))) return e;
  if (Error e = Atomic(winpath::Join(f.cache, "prepared.json"), *bytes)) return e;
  report.Line("RESULT", {"READY", catalog.Version, catalog.Minimum});
  return Error();
}

}  // namespace lumvik::selfupdate
