/*
 * Reads and stores the installed version under the transaction root, and checks that no state file
 * has been replaced by a folder. Reading never fails: a journal, a link, an unreadable file or one
 * over the size limit all give an empty string.
 */
#include "internal/release/installed_version.h"

#include <windows.h>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/small_file.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/journal.h"
#include "internal/release/pathguard.h"

namespace lumvik::release {

namespace {

// Up to 128 bytes are accepted; reading 129 tells a full 128-byte file apart from a longer one.
constexpr std::size_t kMaxStored = 128;

std::string versionPath(std::string_view root) {
  return winpath::Join(transactionRoot(root), "installed-version");
}

}  // namespace

std::string InstalledVersion(std::string_view root) {
  if (root.empty() || RecoveryNeeded(root)) return "";
  const std::string path = versionPath(root);
  if (noLinks(path)) return "";
  Result<std::string> bytes =
      ReadAtMost(path, kMaxStored + 1, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!bytes.ok() || bytes->size() > kMaxStored) return "";
  // The text is trimmed after the size check, so surrounding spaces count toward the 128 bytes.
  return std::string(TrimSpace(*bytes));
}

Error SaveInstalledVersion(std::string_view root, std::string_view version) {
  return atomicWrite(versionPath(root), version, 0600);
}

Error checkStateFiles(std::string_view root) {
  const std::string folder = transactionRoot(root);
  for (std::string_view name : {"journal.json", "packs.json", "installed-version"}) {
    const std::string path = winpath::Join(folder, name);
    Result<FileInfo> info = LinkStatus(path);
    if (!info.ok()) {
      // A missing state file is allowed; only one that exists as a folder, or that cannot be
      // examined, fails.
      if (info.error().IsNotFound()) continue;
      return Errorf("arquivo de estado %s ilegível: %w", name, info.error());
    }
    if (info->isDir()) {
      return Errorf("arquivo de estado %s é uma pasta; remova a pasta %s", name, path);
    }
  }
  return {};
}

}  // namespace lumvik::release
