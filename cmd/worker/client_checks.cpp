#include "cmd/worker/client_checks.h"

#include <string>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/winpath.h"

namespace lumvik::worker {

Error checkRoot(std::string_view path) {
  std::string level = winpath::Clean(path);
  for (;;) {
    Result<FileInfo> info = LinkStatus(level);
    if (info.ok()) {
      if (!info->isDir() || info->hasReparseBit()) {
        return Errorf("raiz contém link/junction ou componente que não é pasta: %s", level);
      }
    } else if (!info.error().IsNotFound()) {
      return info.error();
    }
    std::string parent = winpath::Dir(level);
    if (parent == level) return Error();
    level = std::move(parent);
  }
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
