#include "internal/release/journal.h"

#include "common/fileinfo.h"
#include "common/winpath.h"

namespace lumvik::release {

std::string transactionRoot(std::string_view root) { return winpath::Join(root, ".lumvik-update"); }

std::string journalPath(std::string_view root) {
  return winpath::Join(transactionRoot(root), "journal.json");
}

bool RecoveryNeeded(std::string_view root) {
  Result<FileInfo> info = LinkStatus(journalPath(root));
  return info.ok() || !info.error().IsNotFound();
}

}  // namespace lumvik::release
