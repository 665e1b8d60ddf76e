#include "cmd/worker/modes.h"

#include <windows.h>

#include "cmd/worker/client_checks.h"
#include "common/fileinfo.h"
#include "common/winpath.h"
#include "internal/game/game.h"
#include "internal/release/journal.h"

namespace lumvik::worker {

namespace {

// Creates the folder and every missing parent (the root checks run before and after).
Error makeRootFolder(const std::string& path) {
  if (Result<FileInfo> info = LinkStatus(path); info.ok()) {
    return info->isDir() ? Error() : Error::System(ERROR_DIRECTORY, "mkdir", path);
  }
  if (std::string parent = winpath::Dir(path); parent != path) {
    if (Error e = makeRootFolder(parent)) return e;
  }
  if (CreateDirectoryW(Win32Path(path).c_str(), nullptr)) return Error();
  const DWORD code = GetLastError();
  if (Result<FileInfo> info = LinkStatus(path); info.ok() && info->isDir()) return Error();
  return Error::System(code, "mkdir", path);
}

Result<std::string> inspectClient(const release::ProgressSink& sink, const options& o,
                                  const game::ClientLayout& layout) {
  if (release::RecoveryNeeded(o.root)) {
    return Error::New("atualização interrompida; use atualizar ou verificar para recuperar antes de jogar");
  }
  game::Inspection inspection = game::Inspect(o.architecture, layout);
  if (!inspection.ok) return Error::New(inspection.message);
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

Result<std::string> perform(const Context& parent, const release::ProgressSink& sink, const options& o) {
  Context ctx = release::WithPauseFile(release::WithProgress(parent, sink), o.pauseFile);
  if (Error e = ctx.Err()) return e;
  if (Error e = checkRoot(o.root)) return e;
  if (o.mode == "update") {
    if (Error e = makeRootFolder(o.root)) return e;
    if (Error e = checkRoot(o.root)) return e;
  }
  const game::ClientLayout layout = game::WorkerLayout(o.root, o.architecture);
  // Held until this returns, on every way out.
  Result<game::InstallLock> lock = game::Lock(o.root);
  if (!lock.ok()) return lock.error();

  if (o.mode == "inspect") return inspectClient(sink, o, layout);

  if (Error e = noGame(layout)) return e;
  return Error::New("modo " + o.mode + " ainda não está disponível neste trabalhador");
}

}  // namespace lumvik::worker
