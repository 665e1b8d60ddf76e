/*
 * Decodes a release manifest from bytes or a stream and holds it to the release rules, returning
 * the first rule that fails. Decode refuses oversized input, reads the JSON strictly, refuses
 * trailing content and then calls Validate. validateManifest checks the header fields and runs
 * checkFile on each file (path rules, reserved names through excludedLower, case-insensitive
 * duplicates in a PathSet, sizes and block layout). It then checks file-versus-folder clashes, the
 * main executables each architecture demands, and each package, whose entries go back through
 * validateManifest as a schema 1 "resources" release.
 */
#include "internal/release/manifest.h"

#include <array>
#include <bitset>
#include <limits>
#include <unordered_set>
#include <vector>

#include "common/format.h"
#include "common/sha256.h"
#include "common/text.h"
#include "internal/release/pathguard.h"

namespace lumvik::release {

namespace {

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

// A set of lower-cased paths kept in one buffer, with open addressing: a manifest's 200,000
// paths cost a few allocations instead of one per path.
class PathSet {
 public:
  // The slot count is a power of two, at least 16 and at least twice expected, so a mask can pick
  // the slot: expected 5 gives 16, expected 200,000 gives 524,288.
  explicit PathSet(std::size_t expected) {
    std::size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_.assign(slots, 0);
    items_.reserve(expected);
  }

  // False when the path was there already.
  bool insert(std::string_view path) {
    // slotOf returns either the path's own slot or the empty slot that ends its probe, so an
    // occupied slot means a duplicate.
    std::size_t i = slotOf(path);
    if (slots_[i] != 0) return false;
    // Growing once the table is half full keeps an empty slot in every probe chain, which slotOf
    // and contains need in order to stop; with 16 slots the ninth insert doubles to 32. The slot
    // is looked up again because indices change with the table size.
    if (items_.size() * 2 >= slots_.size()) {
      grow();
      i = slotOf(path);
    }
    // Paths lie back to back in text_; an item is only its offset and length there.
    items_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(path.size())});
    text_.append(path);
    // Slots store the item index plus one, leaving 0 for empty.
    slots_[i] = static_cast<std::uint32_t>(items_.size());
    return true;
  }
  bool contains(std::string_view path) const { return slots_[slotOf(path)] != 0; }

  std::size_t size() const { return items_.size(); }
  std::string_view at(std::size_t i) const { return {text_.data() + items_[i].offset, items_[i].size}; }

 private:
  struct Item {
    std::uint32_t offset, size;
  };
  // The slot holding the path, or the empty slot where it belongs.
  std::size_t slotOf(std::string_view path) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(path) & mask;; i = (i + 1) & mask) {
      std::uint32_t k = slots_[i];
      if (k == 0 || at(k - 1) == path) return i;
    }
  }
  void grow() {
    // A zeroed table of double size is swapped in; items are reinserted without comparing, as they
    // are already distinct.
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      std::size_t i = std::hash<std::string_view>{}(at(k)) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<std::uint32_t>(k + 1);
    }
  }

  std::string text_;
  std::vector<Item> items_;
  std::vector<std::uint32_t> slots_;  // item index + 1, 0 for an empty slot
};

// The lower-cased path into a reused buffer (ASCII without allocating).
std::string_view lowerInto(std::string& buffer, std::string_view path) {
  // Bytes are ASCII-lowered in place; the first byte at or above 0x80 restarts with ToLower over
  // the whole original path, replacing what was lowered so far. The view stays valid until the
  // buffer next changes.
  buffer.assign(path);
  for (char& c : buffer) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      buffer = ToLower(path);
      break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return buffer;
}

bool excludedLower(std::string_view lower, bool shaders);

// A small set of names with a quick refusal by length and first byte, since almost every
// component of a release path is no reserved name.
class NameSet {
 public:
  NameSet(std::initializer_list<std::string_view> names) : names_(names) {
    for (std::string_view n : names) quick_.set(key(n));
  }
  bool contains(std::string_view s) const {
    // The empty check comes first because key reads the first byte.
    return !s.empty() && quick_.test(key(s)) && names_.contains(s);
  }

 private:
  static std::size_t key(std::string_view s) {
    // Length capped at 63, times 256, plus the first byte: "logs" gives 4 * 256 + 'l'. The bitset
    // has one bit per possible key.
    return std::min<std::size_t>(s.size(), 63) * 256 + static_cast<unsigned char>(s[0]);
  }
  std::unordered_set<std::string_view> names_;
  std::bitset<64 * 256> quick_;
};

// Folder or file names reserved anywhere in a path: the launcher's, the worker's and the
// self-updater's own folders, the player's folders, and tool and editor leftovers.
const NameSet& reservedComponents() {
  // Built once on first use and never freed. Entries must be lower case, as they are compared with
  // lower-cased components.
  static const auto* set = new NameSet{
      ".vs", "log", "tmp", ".git", "logs", "temp", ".idea", "dumps", ".codex", ".tools",
      ".cache", "backup", ".cursor", ".vscode", ".agents", "backups", "chatlogs", "crashdumps",
      "screenshot", "screenshots", "node_modules", "rolesettings", ".lumvik-update",
      ".lumvik-launcher",
      // The self-updater's journal folder in the launcher folder.
      ".lumvik-launcher-update"};
  return *set;
}

// File names reserved as the last component: the suite's programs and its configuration.
const NameSet& reservedFileNames() {
  static const auto* set = new NameSet{
      "go.mod", "go.sum", "agents.md", "content.ini", "launcher.json", "lumvikgrnative.exe",
      "lumvik-launcher.exe", "lumvik-launcher.ini", "lumvik-packager.exe",
      "lumvikgrlauncher.exe", "lumvikgrpackager.exe", ".lumvik-launcher.lock",
      "launcher-config.json", "launcher.example.json", "lumvikgrupdatestudio.exe",
      "lumvikgrupdateworker.exe",
      // The suite's other programs and the publisher's fallback settings: no release may
      // overwrite them.
      "lumvikpcktool.exe", "lumvikgrselfupdate.exe", "lumvikgrlauncherrecovery.exe",
      "publisher.ini"};
  return *set;
}

// Matched against the last component from its last dot, so "notes.txt.bak" gives ".bak".
const NameSet& reservedExtensions() {
  static const auto* set = new NameSet{
      ".c", ".h", ".cc", ".go", ".py", ".bak", ".cpp", ".dmp", ".exp", ".hpp", ".ilk", ".lib",
      ".log", ".obj", ".old", ".pdb", ".ps1", ".sln", ".suo", ".tmp", ".part", ".tlog",
      ".user", ".filters", ".vcxproj"};
  return *set;
}

// The element count must match the rows; the tests expect 17.
constexpr std::array<KnownPack, 17> kKnownPacks{{
    {"help/script", "resources/help/script.pck"},
    {"help/book", "resources/help/book.pck"},
    {"configs", "resources/configs.pck"},
    {"lumvikgames", "resources/lumvikgames.pck"},
    {"gfx", "resources/gfx.pck"},
    {"foliage", "resources/foliage.pck"},
    {"script", "resources/script.pck"},
    {"interfaces", "resources/interfaces.pck"},
    {"building", "resources/building.pck"},
    {"models", "resources/models.pck"},
    {"sfx", "resources/sfx.pck"},
    {"shaders", "resources/shaders.pck"},
    {"surfaces", "resources/surfaces.pck"},
    {"textures", "resources/textures.pck"},
    {"litmeshes", "resources/litmeshes.pck"},
    {"lodsets", "resources/lodsets.pck"},
    {"figures", "resources/figures.pck"},
}};

// The running size total; false when adding would pass the largest 64-bit value.
bool addSize(std::int64_t& total, std::int64_t size) {
  // Only positive sizes are checked, so callers reject negative ones first: a total of the largest
  // value minus 2 plus a size of 3 is refused.
  if (size > 0 && total > kMaxInt64 - size) return false;
  total += size;
  return true;
}

Error checkFile(bool shaders, const File& f, PathSet& seen, std::string& lower,
                std::int64_t& total) {
  // Rules run in a fixed order and the first failure is reported, so a reserved duplicate reports
  // as reserved.
  if (Error e = validatePath(f.Path)) return e;
  lowerInto(lower, f.Path);
  if (excludedLower(lower, shaders)) return Errorf("caminho reservado ou pessoal: %s", f.Path);
  if (!seen.insert(lower)) return Errorf("caminho duplicado: %s", f.Path);
  if (f.Size < 0 || !validHash(f.SHA256)) return Errorf("tamanho/hash inválido: %s", f.Path);
  if (!addSize(total, f.Size)) return Error::New("release grande demais");
  // Every block but the last must be exactly kBlockSize and the last from 1 to kBlockSize: a file
  // of kBlockSize + 1 bytes needs blocks of 4,194,304 and 1.
  std::int64_t blocks = 0;
  const std::size_t n = f.Chunks.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Chunk& c = f.Chunks[i];
    if (!validHash(c.SHA256) || c.Size < 1 || c.Size > kBlockSize ||
        (i + 1 < n && c.Size != kBlockSize)) {
      return Errorf("bloco inválido: %s [%d]", f.Path, i);
    }
    if (!addSize(blocks, c.Size)) return Errorf("blocos grandes demais: %s", f.Path);
  }
  // A file of size 0 therefore has no blocks, since each block holds at least one byte.
  if (blocks != f.Size) return Errorf("tamanho dos blocos diverge do arquivo: %s", f.Path);
  if (f.Size == 0 && f.SHA256 != kEmptySha256) {
    return Errorf("hash de arquivo vazio inválido: %s", f.Path);
  }
  return {};
}

}  // namespace

Error validateManifest(bool shaders, std::int64_t schema, std::string_view gameId,
                       std::string_view version, std::string_view architecture,
                       const json::List<File>& files, const json::List<Pack>& packs) {
  if (schema != 1 && schema != 2) return Errorf("schema de release não suportado: %d", schema);
  if (!packs.empty() && schema != 2) {
    return Error::New("atualizações internas de PCK exigem schema 2");
  }
  if (gameId != kGameId) return Errorf("jogo não suportado: %q", gameId);
  if (architecture != "x86" && architecture != "x64" && architecture != "dual" &&
      architecture != "resources") {
    return Errorf("arquitetura da release inválida: %q", architecture);
  }
  // The three-byte view includes the NUL, so CR, LF and NUL are all refused; leading blanks pass
  // while something else remains.
  if (TrimSpace(version).empty() || version.size() > kMaxVersionBytes ||
      version.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Error::New("versão inválida");
  }
  if (files.empty() || files.size() > kMaxFiles) {
    return Error::New("manifesto precisa conter de 1 a 200000 arquivos");
  }

  PathSet seen(files.size());
  std::string lower;
  std::int64_t total = 0;
  for (const File& f : files) {
    if (Error e = checkFile(shaders, f, seen, lower, total)) return e;
  }

  // Each prefix of a stored path ending before a slash is looked up: with "data/realm.data" and
  // "data/realm.data/x" stored, the prefix "data/realm.data" of the second is found and reported.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::string_view p = seen.at(i);
    for (std::size_t slash = p.find('/'); slash != std::string_view::npos;
         slash = p.find('/', slash + 1)) {
      if (seen.contains(p.substr(0, slash))) {
        return Errorf("arquivo também usado como pasta: %s", p.substr(0, slash));
      }
    }
  }

  // Looked up lower-cased, so "Update/ZOR.exe" counts as the 32-bit executable.
  const bool has32 = seen.contains("update/zor.exe");
  const bool has64 = seen.contains("update/zor_x64.exe");
  // x64 needs only the 64-bit executable, x86 only the 32-bit one, dual both, resources neither.
  if (architecture == "x64" && !(has64 && !has32)) {
    return Error::New(
        "release x64 deve conter somente update/ZOR_x64.exe como executável principal");
  }
  if (architecture == "x86" && !(has32 && !has64)) {
    return Error::New("release x86 deve conter somente update/ZOR.exe como executável principal");
  }
  if (architecture == "dual" && !(has32 && has64)) {
    return Error::New("release compartilhada deve conter update/ZOR.exe e update/ZOR_x64.exe");
  }
  if (architecture == "resources" && (has32 || has64)) {
    return Error::New("release de recursos não pode conter executável principal");
  }

  PathSet seenPacks(packs.size());
  // One count covers files and all package entries, held to kMaxFiles together.
  std::size_t counted = files.size();
  for (const Pack& pack : packs) {
    if (Error e = validatePath(pack.Path)) return e;
    if (!knownPack(pack.Prefix, pack.Path)) {
      return Errorf("pacote/prefixo desconhecido: %s / %s", pack.Path, pack.Prefix);
    }
    lowerInto(lower, pack.Path);
    if (!seenPacks.insert(lower)) return Errorf("pacote duplicado: %s", pack.Path);
    if (!seen.contains(lower)) {
      return Errorf("baseline do pacote ausente em files: %s", pack.Path);
    }
    counted += pack.Files.size();
    if (pack.Files.empty() || counted > kMaxFiles) {
      return Error::New("quantidade de entradas PCK inválida");
    }
    // Schema 1 lets the empty package list pass, the resources architecture forbids main
    // executables among entries, and the shaders flag lets the shaders package hold .h files. The
    // call keeps its own set and buffer.
    if (Error e = validateManifest(pack.Prefix == "shaders", 1, gameId, version, "resources",
                                   pack.Files, json::List<Pack>())) {
      return Errorf("pacote %s: %w", pack.Path, e);
    }
    for (const File& entry : pack.Files) {
      if (!addSize(total, entry.Size)) return Error::New("release grande demais");
      // Unpacked, an entry sits at resources/<prefix>/<entry>, so a loose file there would clash.
      lowerInto(lower, "resources/" + pack.Prefix + "/" + entry.Path);
      if (seen.contains(lower)) {
        return Errorf("entrada PCK também distribuída como arquivo solto: %s/%s", pack.Prefix,
                      entry.Path);
      }
    }
  }
  return {};
}

Result<Manifest> Decode(std::string_view bytes) {
  // Exactly kMaxManifestBytes is still accepted; the limit is checked before parsing.
  if (bytes.size() > static_cast<std::size_t>(kMaxManifestBytes)) {
    return Errorf("manifesto excede %d bytes", kMaxManifestBytes);
  }
  Manifest m;
  json::Decoder decoder(bytes);
  if (Error e = decoder.Decode(&m)) return Errorf("manifesto inválido: %w", e);
  if (!decoder.AtEnd()) return Error::New("conteúdo adicional após manifesto");
  if (Error e = Validate(m)) return e;
  return m;
}

Result<Manifest> Decode(Reader& stream) {
  // One byte past the limit lets an oversized stream reach the size check in the string overload.
  const std::size_t limit = static_cast<std::size_t>(kMaxManifestBytes) + 1;
  std::string bytes;
  std::size_t used = 0;
  for (;;) {
    if (used == limit) break;
    // The buffer doubles from 64 KiB, capped at the limit: 65,536, then 131,072 bytes. Reading
    // stops once the limit is filled.
    if (bytes.size() == used) bytes.resize(std::min(limit, std::max<std::size_t>(used * 2, 1 << 16)));
    std::size_t got = 0;
    Error e = stream.Read(bytes.data() + used, bytes.size() - used, &got);
    // Bytes from a read that also reports end of input or an error are counted first.
    used += got;
    if (e.IsEndOfFile()) break;
    if (e) return e;
  }
  bytes.resize(used);
  return Decode(std::string_view(bytes));
}

Error Validate(const Manifest& m) {
  return validateManifest(false, m.Schema, m.GameID, m.Version, m.Architecture, m.Files, m.Packs);
}

bool validHash(std::string_view s) {
  // Table of the 16 lower-case hex digits; upper-case letters fail.
  static constexpr auto kLowerHex = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("0123456789abcdef")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  if (s.size() != 64) return false;
  bool ok = true;
  for (char c : s) ok &= kLowerHex[static_cast<unsigned char>(c)];
  return ok;
}

std::string hashBytes(std::string_view bytes) { return Sha256Hex(bytes); }

bool excludedResource(std::string_view path, bool shaders) {
  std::string lower;
  return excludedLower(lowerInto(lower, path), shaders);
}

namespace {

bool excludedLower(std::string_view lower, bool shaders) {
  std::string_view rest = lower;
  std::string_view last;
  // Every component, the last included, is checked against the reserved folder names, so "logs"
  // alone is reserved.
  for (;;) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (reservedComponents().contains(part)) return true;
    if (slash == std::string_view::npos) {
      last = part;
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  if (reservedFileNames().contains(last)) return true;
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = last.substr(dot);
  // A .h file is allowed only in shaders package entries or under resources/shaders/, which the
  // lower-cased path makes case-insensitive.
  if (ext == ".h" && (shaders || lower.starts_with("resources/shaders/"))) return false;
  return reservedExtensions().contains(ext);
}

}  // namespace

bool excluded(std::string_view path) { return excludedResource(path, false); }

std::span<const KnownPack> knownPacks() { return kKnownPacks; }

// The first row with the exact prefix decides; only the path is compared ignoring case.
bool knownPack(std::string_view prefix, std::string_view path) {
  for (const KnownPack& k : kKnownPacks) {
    if (k.prefix == prefix) return EqualFold(path, k.path);
  }
  return false;
}

}  // namespace lumvik::release
