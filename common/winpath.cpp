/*
 * Splits Windows paths into a volume name and the rest using only string rules, and builds Clean,
 * Dir, Base, Join and IsVolumeRoot on that split. VolumeNameLength recognises drive letters,
 * "\\server\share" and device prefixes. Clean removes "." and resolvable ".." after the volume and
 * writes "\" throughout. Dir and Join both end in Clean, and IsVolumeRoot compares a path with its
 * own Dir.
 */
#include "common/winpath.h"

#include <vector>

#include "common/text.h"

namespace lumvik::winpath {

namespace {

// Any separator matches any separator and other characters match ignoring ASCII case, so "//?/"
// matches "\\?\".
bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if (!EqualFoldAscii(std::string_view(&a, 1), std::string_view(&b, 1))) return false;
  }
  return true;
}

// End of the second separator-delimited component after prefixLength (server and share).
std::size_t UncLength(std::string_view path, std::size_t prefixLength) {
  int count = 0;
  for (std::size_t i = prefixLength; i < path.size(); ++i) {
    // Example: "\\server\share\x" with prefix 2 stops at the "\" after "share", so the volume is
    // "\\server\share"; with fewer than two separators the whole path is the volume.
    if (IsSeparator(path[i]) && ++count == 2) return i;
  }
  return path.size();
}

}  // namespace

std::size_t VolumeNameLength(std::string_view path) {
  // A colon in the second position makes a drive volume only after a letter; "1:x" has no volume.
  if (path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
    return 0;
  }
  if (path.empty() || !IsSeparator(path[0])) return 0;
  if (HasPrefixFold(path, "\\\\.\\UNC\\")) return UncLength(path, 8);
  // For "\\?\C:\x" the volume is "\\?\C:", six characters.
  if (HasPrefixFold(path, "\\\\.\\") || HasPrefixFold(path, "\\\\?\\") ||
      HasPrefixFold(path, "\\??\\")) {
    // device path: the prefix and the next component (such as "C:")
    std::size_t i = 4;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    return i;
  }
  if (path.size() >= 2 && IsSeparator(path[1])) return UncLength(path, 2);
  return 0;
}

std::string_view VolumeName(std::string_view path) {
  return path.substr(0, VolumeNameLength(path));
}

bool IsAbs(std::string_view path) {
  std::size_t l = VolumeNameLength(path);
  if (l == 0) return false;
  // A path starting with two separators is absolute once it has a volume; otherwise a separator
  // must follow the volume, so "C:x" is not.
  if (IsSeparator(path[0]) && path.size() > 1 && IsSeparator(path[1])) return true;
  path.remove_prefix(l);
  return !path.empty() && IsSeparator(path[0]);
}

std::string Clean(std::string_view path) {
  std::string vol = FromSlash(VolumeName(path));
  std::string_view rest = path.substr(vol.size());
  if (rest.empty()) {
    // "\\server\share" stays as it is, while a drive alone gives "C:.".
    if (vol.size() > 1 && vol[1] != ':') return vol;  // a UNC or device volume alone
    return vol + ".";
  }
  bool rooted = IsSeparator(rest[0]);
  std::vector<std::string_view> parts;
  std::size_t dotdot = 0;  // leading ".." elements that cannot be resolved
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    std::string_view elem = rest.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // ".." removes the last real element; at a root it is dropped, and in a relative path it is
      // kept once no real element is left: "a\..\..\b" gives "..\b".
      if (parts.size() > dotdot) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        ++dotdot;
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out;
  if (rooted) out += '\\';
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '\\';
    out.append(parts[k]);
  }
  if (out.empty()) out = ".";
  // A relative result must not start with something that reads as a volume ("c:").
  if (!rooted && vol.empty() && !parts.empty() && parts[0].find(':') != std::string_view::npos) {
    out = ".\\" + out;
  }
  return vol + out;
}

std::string Dir(std::string_view path) {
  std::size_t volLen = VolumeNameLength(path);
  std::size_t i = path.size();
  while (i > volLen && !IsSeparator(path[i - 1])) --i;
  std::string dir = Clean(path.substr(volLen, i - volLen));
  std::string vol = FromSlash(path.substr(0, volLen));
  // Without this a bare share would come out as "\\server\share."; returning the volume keeps the
  // share its own parent, as IsVolumeRoot needs.
  if (dir == "." && vol.size() > 2) return vol;  // a UNC volume is its own folder
  return vol + dir;
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  path.remove_prefix(VolumeNameLength(path));
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  path.remove_prefix(i);
  // Only a root was left, as for "C:\".
  if (path.empty()) return "\\";
  return std::string(path);
}

std::string Join(std::string_view a, std::string_view b) {
  // Two empty inputs give an empty string, not ".".
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  joined += '\\';
  joined.append(b);
  return Clean(joined);
}

bool IsVolumeRoot(std::string_view cleaned) { return Dir(cleaned) == cleaned; }

std::string FromSlash(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string ToSlash(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace lumvik::winpath
