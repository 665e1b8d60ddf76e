#include "internal/release/packs.h"

#include "common/winpath.h"
#include "internal/release/journal.h"
#include "internal/release/pathguard.h"

namespace lumvik::release {

std::string packCompanion(std::string_view packPath) {
  const std::size_t slash = packPath.rfind('/');
  const std::size_t dot = packPath.rfind('.');
  std::string companion(packPath);
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    companion.resize(dot);
  }
  return companion + ".pkx";
}

Error savePackReceipts(std::string_view root, const packReceipts& receipts) {
  if (receipts.empty()) return {};
  return atomicWrite(winpath::Join(transactionRoot(root), "packs.json"), json::Encode(receipts),
                     0600);
}

}  // namespace lumvik::release
