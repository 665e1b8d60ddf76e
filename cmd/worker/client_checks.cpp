/*
 * Guards a run in two ways. checkRoot walks the cleaned root path and each existing ancestor,
 * refusing any reparse point or any level that is not a folder, and skipping levels that do not
 * exist yet. noGame refuses while game::Running reports a client of the given layout.
 */
#include "cmd/worker/client_checks.h"

#include <string>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/link_walk.h"
#include "common/winpath.h"

namespace lumvik::worker {

Error checkRoot(std::string_view path) {
  // From the path up, every existing level a plain folder: no reparse point of any kind.
  const std::string root = winpath::Clean(path);
  LinkWalkFault fault = WalkLinks(root, {Placeholders::kRefused, WalkOrder::kPathFirst, MissingLevel::kSkip,
                                         FolderLevels::kAll});
  // A failed query is returned unchanged, so its message names the system error rather than a
  // level.
  if (fault.kind == LinkWalkFault::Kind::kQueryFailed) return fault.cause;
  if (fault) return Errorf("raiz contém link/junction ou componente que não é pasta: %s", fault.level);
  return Error();
}

Error noGame(const game::ClientLayout& layout) {
  Result<bool> running = game::Running(layout);
  if (!running.ok()) return running.error();
  if (*running) {
    return Error::New("feche todas as instâncias do Gloam Reaches desta instalação antes de atualizar ou verificar");
  }
  return Error();
}

}  // namespace lumvik::worker
