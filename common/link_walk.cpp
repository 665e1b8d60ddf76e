/*
 * Builds a path's folder chain from its text alone, then queries each level without following
 * links and checks it against a LinkWalk policy. WalkLinks picks the levels to visit from skipTop
 * and the walk order. It turns a failed query into a skip, a successful end or a kQueryFailed
 * fault, as the missing-level rule says, and then applies IsLinkFree and the folder rule.
 * WalkLinksBelow converts its UTF-16 input and sets skipTop to the length of the root's chain, so
 * only the levels under the root are checked.
 */
#include "common/link_walk.h"

#include <algorithm>

#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {

namespace {

// isPath is true only for the last level of the chain, so kAncestors exempts just the path itself.
bool MustBeFolder(FolderLevels folders, bool isPath) {
  return folders == FolderLevels::kAll || (folders == FolderLevels::kAncestors && !isPath);
}

}  // namespace

std::vector<std::string> FolderChain(std::string_view path) {
  std::vector<std::string> chain;  // the path first while building
  std::string current(path);
  for (;;) {
    std::string parent = winpath::Dir(current);
    chain.push_back(std::move(current));
    // The loop ends when Dir returns the level unchanged, and that level becomes the chain's first
    // entry after the reversal.
    if (parent == chain.back()) break;
    current = std::move(parent);
  }
  return {chain.rbegin(), chain.rend()};
}

bool IsPlaceholderTag(DWORD tag) {
  // Bits 12 to 15 are masked off, so any cloud-sync variant compares equal to kReparseTagCloud.
  return (tag & kNameSurrogateBit) == 0 &&
         ((tag & ~static_cast<DWORD>(0xF000)) == kReparseTagCloud || tag == kReparseTagWof);
}

bool IsLinkFree(const FileInfo& info, Placeholders placeholders) {
  if (info.kind == FileKind::kSymlink) return false;
  if (placeholders == Placeholders::kNotExamined) return true;
  if (!info.hasAttributeData) return false;
  if (!info.hasReparseBit()) return true;
  return placeholders == Placeholders::kAllowed && IsPlaceholderTag(info.reparseTag);
}

LinkWalkFault WalkLinks(std::string_view path, const LinkWalk& rules) {
  const std::vector<std::string> chain = FolderChain(path);
  const bool rootFirst = rules.order == WalkOrder::kRootFirst;
  // skipTop is clamped, so a chain shorter than skipTop walks nothing. For example, 4 levels with
  // skipTop 1 visit indexes 1, 2, 3 root first, or 3, 2, 1 path first.
  const std::size_t first = std::min(rules.skipTop, chain.size());
  const std::size_t count = chain.size() - first;
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t i = rootFirst ? first + step : chain.size() - 1 - step;
    const std::string& level = chain[i];
    Result<FileInfo> info = LinkStatus(level);
    if (!info.ok()) {
      if (info.error().IsNotFound() && rules.missing == MissingLevel::kSkip) continue;
      if (info.error().IsNotFound() && rules.missing == MissingLevel::kEndWalk) return {};
      return {LinkWalkFault::Kind::kQueryFailed, level, info.error(), {}};
    }
    if (!IsLinkFree(*info, rules.placeholders)) return {LinkWalkFault::Kind::kLink, level, {}, *info};
    if (MustBeFolder(rules.folders, i + 1 == chain.size()) && !info->isDir()) {
      return {LinkWalkFault::Kind::kNotFolder, level, {}, *info};
    }
  }
  return {};
}

LinkWalkFault WalkLinksBelow(std::wstring_view root, std::wstring_view relative, const LinkWalk& rules) {
  const std::string top = winpath::Clean(WideToUtf8(root));
  LinkWalk below = rules;
  below.skipTop = FolderChain(top).size();
  return WalkLinks(winpath::Join(top, WideToUtf8(relative)), below);
}

}  // namespace lumvik
