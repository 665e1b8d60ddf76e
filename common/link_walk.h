// The one home of the walk along a path's folder chain that refuses links. Every program that
// must not be redirected by a symbolic link, a junction or another reparse point on or above a
// path walks the chain here; what each program accepts is a visible policy, and each keeps its
// own messages by turning the fault this walk reports into its own words.
//
// A level is queried without following links (LinkStatus). The walk looks at each level once,
// so a path of n levels costs n queries; a walk that may end at the first missing level (nothing
// below it can exist) costs one query for the whole missing tail.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/fileinfo.h"

namespace lumvik {

// What the walk makes of a reparse point that is not a symbolic link or junction.
enum class Placeholders {
  kRefused,      // every reparse point is refused
  kAllowed,      // cloud-sync and WOF placeholders stand for regular storage; others are refused
  kNotExamined,  // only symbolic links and junctions are refused; the caller judges the rest
};

// In which order the levels are looked at.
enum class WalkOrder { kRootFirst, kPathFirst };

// What a missing level means.
enum class MissingLevel {
  kSkip,     // looked past; the walk goes on
  kEndWalk,  // the walk ends there with success (root first: nothing below it exists)
  kFault,    // a fault (kQueryFailed, carrying the "not found" error)
};

// Which existing levels must be folders.
enum class FolderLevels { kNone, kAncestors, kAll };

struct LinkWalk {
  Placeholders placeholders = Placeholders::kRefused;
  WalkOrder order = WalkOrder::kRootFirst;
  MissingLevel missing = MissingLevel::kSkip;
  FolderLevels folders = FolderLevels::kNone;
  // Levels from the volume root not looked at (1: the volume root itself is left out).
  std::size_t skipTop = 0;
};

struct LinkWalkFault {
  enum class Kind { kNone, kQueryFailed, kLink, kNotFolder };
  Kind kind = Kind::kNone;
  std::string level;  // the level at fault
  Error cause;        // kQueryFailed: the query's error, as it came
  FileInfo info;      // kLink, kNotFolder: the level as the query saw it

  explicit operator bool() const { return kind != Kind::kNone; }
};

// The levels of an absolute, cleaned path, the volume root first and the path last (text only).
std::vector<std::string> FolderChain(std::string_view path);

// Walks the levels of an absolute, cleaned path under the rules; the first fault ends the walk.
LinkWalkFault WalkLinks(std::string_view path, const LinkWalk& rules);

// The same walk for a caller that holds its paths in UTF-16: only the levels of relative
// (backslash-separated) below the absolute root are looked at, so rules.skipTop is not used.
LinkWalkFault WalkLinksBelow(std::wstring_view root, std::wstring_view relative, const LinkWalk& rules);

// A cloud-sync tag (any value in bits 12 to 15) or the WOF tag, never a name surrogate.
bool IsPlaceholderTag(DWORD tag);

// Whether one entry, as LinkStatus describes it, redirects nothing under the policy. Without
// attribute data nothing can be told, which only kNotExamined lets pass.
bool IsLinkFree(const FileInfo& info, Placeholders placeholders);

}  // namespace lumvik
