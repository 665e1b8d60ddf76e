// The install lock: holding an open, unshared handle to "<root>\.lumvik-launcher.lock".
#include <windows.h>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/winpath.h"
#include "internal/game/game.h"
#include "internal/game/inspect.h"

namespace lumvik::game {

Result<InstallLock> Lock(std::string_view root) {
  Result<std::string> canonical = canonicalRoot(root);
  if (!canonical.ok()) return canonical.error();
  const std::string path = winpath::Join(*canonical, kInstallLockName);
  Result<FileInfo> info = LinkStatus(path);
  if (info.ok() && !info->isRegular()) return Error::New("arquivo de bloqueio inválido");
  if (!info.ok() && !info.error().IsNotFound()) return info.error();
  UniqueFile handle(CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    return Errorf("instalação em uso ou bloqueio indisponível: %w", Error::System(GetLastError(), "open", path));
  }
  return InstallLock(std::move(handle));
}

}  // namespace lumvik::game
