// The install lock: holding an open, unshared handle to "<root>\.lumvik-launcher.lock".
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/winpath.h"
#include "internal/game/game.h"
#include "internal/game/inspect.h"

namespace lumvik::game {

// Resolving the root first refuses bad roots with canonicalRoot's errors. It also places the lock
// under the resolved spelling, so two spellings of one root meet at one lock file.
Result<InstallLock> Lock(std::string_view root) {
  Result<std::string> canonical = canonicalRoot(root);
  if (!canonical.ok()) return canonical.error();
  const std::string path = winpath::Join(*canonical, kInstallLockName);
  Result<FileInfo> info = LinkStatus(path);
  // Anything but a regular file is refused; only not-found lets the lock create the file.
  if (info.ok() && !info->isRegular()) return Error::New("arquivo de bloqueio inválido");
  if (!info.ok() && !info.error().IsNotFound()) return info.error();
  Result<ExclusiveLock> lock = TakeExclusiveLock(path);
  if (!lock.ok()) {
    return Errorf("instalação em uso ou bloqueio indisponível: %w",
                  Error::System(lock.error().SystemCode(), "open", path));
  }
  return InstallLock(std::move(lock.value()));
}

}  // namespace lumvik::game
