/*
 * Implements the client's name and path rules as pure string work on Windows-style paths. split
 * cleans a path and breaks it into volume, rooted flag and elements. relativePath builds on split,
 * and inside turns its result into a containment test. imageBelowRoot compares prefixes directly
 * instead, and clientComponents validates one client-relative path. The other helpers answer
 * architecture, executable, private DLL and process-name questions by fixed string comparisons.
 */
#include "internal/game/names.h"

#include "common/text.h"
#include "common/winpath.h"
#include "internal/game/pe.h"

namespace lumvik::game {

namespace {

// substr clamps to the string's length, so a shorter s simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct SplitPath {
  std::string volume;
  bool rooted = false;
  std::vector<std::string> elements;
};

// The volume is what VolumeNameLength counts at the front, and rooted says the rest starts with a
// backslash. Runs of backslashes produce no empty elements.
SplitPath split(std::string_view path) {
  std::string clean = winpath::Clean(path);
  SplitPath out;
  std::size_t v = winpath::VolumeNameLength(clean);
  out.volume = clean.substr(0, v);
  std::string_view rest = std::string_view(clean).substr(v);
  out.rooted = !rest.empty() && rest[0] == '\\';
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '\\') ++i;
    std::size_t start = i;
    while (i < rest.size() && rest[i] != '\\') ++i;
    if (i > start) out.elements.emplace_back(rest.substr(start, i - start));
  }
  // A path that cleans to "." has no elements, so it relates to its base like the base itself.
  if (out.elements.size() == 1 && out.elements[0] == ".") out.elements.clear();
  return out;
}

}  // namespace

bool KnownArchitecture(std::string_view architecture) { return architecture == "x86" || architecture == "x64"; }

std::string ClientExecutable(std::string_view architecture) {
  return std::string(kClientFolder) + (architecture == "x64" ? "\\ZOR_x64.exe" : "\\ZOR.exe");
}

std::uint16_t ClientMachine(std::string_view architecture) {
  return architecture == "x64" ? kMachineAmd64 : kMachineI386;
}

bool privateLibrary(std::string_view name) {
  std::string lower = ToLower(name);
  // A prefix test on the lower-cased name: suffixed names such as TreeGen_x64.dll count, but any
  // character before the prefix makes the name fail.
  for (std::string_view prefix : {"gloamskill", "ftdriver", "treegen", "lumvikcore"}) {
    if (startsWith(lower, prefix)) return true;
  }
  return false;
}

bool clientName(std::string_view processName, std::string_view executable) {
  std::string name = ToLower(processName);
  std::string exe = winpath::ToSlash(executable);
  while (!exe.empty() && exe.back() == '/') exe.pop_back();
  // The last component after separators become slashes and trailing ones are dropped. An empty
  // executable leaves own empty, so only the fixed names can match.
  std::string own = ToLower(exe.substr(exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/') + 1));
  if (!own.empty() && name == own) return true;
  // zor*.exe counts whatever the layout's executable, so a layout naming custom.exe still treats
  // zor.exe as a client.
  if (startsWith(name, "zor") && endsWith(name, ".exe")) return true;
  for (std::string_view other : {"game.exe", "game_x64.exe", "gloamclient.exe", "gloamclient_x64.exe"}) {
    if (name == other) return true;
  }
  return false;
}

bool samePath(std::string_view a, std::string_view b) {
  return EqualFold(winpath::Clean(a), winpath::Clean(b));
}

// Example: from C:\Games\GR to C:\Games\Other\x, the shared prefix is Games. The one remaining
// base element gives "..", then Other and x are appended, giving "..\Other\x". Equal paths leave
// out empty and return ".".
Result<std::string> relativePath(std::string_view base, std::string_view target) {
  SplitPath b = split(base), t = split(target);
  if (!EqualFold(b.volume, t.volume) || b.rooted != t.rooted) {
    return Error::New("não é possível relacionar " + std::string(target) + " a " + std::string(base));
  }
  std::size_t common = 0;
  while (common < b.elements.size() && common < t.elements.size() &&
         EqualFold(b.elements[common], t.elements[common])) {
    ++common;
  }
  std::string out;
  auto append = [&out](std::string_view element) {
    if (!out.empty()) out += '\\';
    out.append(element);
  };
  for (std::size_t i = common; i < b.elements.size(); ++i) append("..");
  for (std::size_t i = common; i < t.elements.size(); ++i) append(t.elements[i]);
  return out.empty() ? std::string(".") : out;
}

bool inside(std::string_view root, std::string_view path) {
  // Lower-casing both sides lets the result be read only for escape. ".." alone or a leading "..\"
  // means above or beside the root, while "..data" stays inside for want of the separator. A
  // failed relation counts as outside.
  Result<std::string> rel = relativePath(ToLower(root), ToLower(path));
  if (!rel.ok()) return false;
  return *rel != ".." && !startsWith(*rel, "..\\") && !winpath::IsAbs(*rel);
}

bool imageBelowRoot(std::string_view root, std::string_view image) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  std::string r = ToLower(root);
  while (!r.empty() && separator(r.back())) r.pop_back();
  if (r.empty()) return false;
  const std::string i = ToLower(image);
  // For root C:\Games\GR (11 characters), index 11 of the image must be a separator with something
  // after it. The root itself and C:\Games\GR2\... therefore fail.
  if (i.size() <= r.size() + 1 || i.compare(0, r.size(), r) != 0) return false;
  return separator(i[r.size()]);
}

Result<std::vector<std::string>> clientComponents(std::string_view relative) {
  std::string rel = winpath::ToSlash(relative);
  if (rel.empty() || rel[0] == '/' || rel.find(':') != std::string::npos ||
      rel.find('\0') != std::string::npos || winpath::IsAbs(rel)) {
    return Error::New("caminho deve ser relativo à instalação");
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = rel.find('/', start);
    std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Empty parts come from doubled or trailing slashes. A trailing dot or space is refused
    // because Windows strips it, so "update." would open "update".
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') {
      return Error::New("caminho contém componente inválido");
    }
    parts.push_back(std::move(part));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace lumvik::game
