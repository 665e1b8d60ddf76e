#include "internal/release/manifest.h"

#include <array>
#include <limits>
#include <unordered_set>

#include "common/format.h"
#include "common/sha256.h"
#include "common/text.h"
#include "internal/release/pathguard.h"

namespace lumvik::release {

namespace {

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PathSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// Folder or file names reserved anywhere in a path: the launcher's, the worker's and the
// self-updater's own folders, the player's folders, and tool and editor leftovers.
const std::unordered_set<std::string_view>& reservedComponents() {
  static const auto* set = new std::unordered_set<std::string_view>{
      ".vs", "log", "tmp", ".git", "logs", "temp", ".idea", "dumps", ".codex", ".tools",
      ".cache", "backup", ".cursor", ".vscode", ".agents", "backups", "chatlogs", "crashdumps",
      "screenshot", "screenshots", "node_modules", "rolesettings", ".lumvik-update",
      ".lumvik-launcher",
      // The self-updater's journal folder in the launcher folder.
      ".lumvik-launcher-update"};
  return *set;
}

// File names reserved as the last component: the suite's programs and its configuration.
const std::unordered_set<std::string_view>& reservedFileNames() {
  static const auto* set = new std::unordered_set<std::string_view>{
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

const std::unordered_set<std::string_view>& reservedExtensions() {
  static const auto* set = new std::unordered_set<std::string_view>{
      ".c", ".h", ".cc", ".go", ".py", ".bak", ".cpp", ".dmp", ".exp", ".hpp", ".ilk", ".lib",
      ".log", ".obj", ".old", ".pdb", ".ps1", ".sln", ".suo", ".tmp", ".part", ".tlog",
      ".user", ".filters", ".vcxproj"};
  return *set;
}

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
  if (size > 0 && total > kMaxInt64 - size) return false;
  total += size;
  return true;
}

Error checkFile(bool shaders, const File& f, PathSet& seen, std::int64_t& total) {
  if (Error e = validatePath(f.Path)) return e;
  if (excludedResource(f.Path, shaders)) return Errorf("caminho reservado ou pessoal: %s", f.Path);
  if (!seen.insert(ToLower(f.Path)).second) return Errorf("caminho duplicado: %s", f.Path);
  if (f.Size < 0 || !validHash(f.SHA256)) return Errorf("tamanho/hash inválido: %s", f.Path);
  if (!addSize(total, f.Size)) return Error::New("release grande demais");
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
  if (blocks != f.Size) return Errorf("tamanho dos blocos diverge do arquivo: %s", f.Path);
  if (f.Size == 0 && f.SHA256 != kEmptySHA256) {
    return Errorf("hash de arquivo vazio inválido: %s", f.Path);
  }
  return {};
}

}  // namespace

Error validateManifest(bool shaders, std::int64_t schema, std::string_view gameID,
                       std::string_view version, std::string_view architecture,
                       const json::List<File>& files, const json::List<Pack>& packs) {
  if (schema != 1 && schema != 2) return Errorf("schema de release não suportado: %d", schema);
  if (!packs.empty() && schema != 2) {
    return Error::New("atualizações internas de PCK exigem schema 2");
  }
  if (gameID != kGameID) return Errorf("jogo não suportado: %q", gameID);
  if (architecture != "x86" && architecture != "x64" && architecture != "dual" &&
      architecture != "resources") {
    return Errorf("arquitetura da release inválida: %q", architecture);
  }
  if (TrimSpace(version).empty() || version.size() > kMaxVersionBytes ||
      version.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Error::New("versão inválida");
  }
  if (files.empty() || files.size() > kMaxFiles) {
    return Error::New("manifesto precisa conter de 1 a 200000 arquivos");
  }

  PathSet seen;
  seen.reserve(files.size());
  std::int64_t total = 0;
  for (const File& f : files) {
    if (Error e = checkFile(shaders, f, seen, total)) return e;
  }

  for (const std::string& p : seen) {
    for (std::size_t slash = p.find('/'); slash != std::string::npos;
         slash = p.find('/', slash + 1)) {
      std::string_view ancestor(p.data(), slash);
      if (seen.find(ancestor) != seen.end()) {
        return Errorf("arquivo também usado como pasta: %s", ancestor);
      }
    }
  }

  const bool has32 = seen.find(std::string_view("update/zor.exe")) != seen.end();
  const bool has64 = seen.find(std::string_view("update/zor_x64.exe")) != seen.end();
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

  PathSet seenPacks;
  std::size_t counted = files.size();
  for (const Pack& pack : packs) {
    if (Error e = validatePath(pack.Path)) return e;
    if (!knownPack(pack.Prefix, pack.Path)) {
      return Errorf("pacote/prefixo desconhecido: %s / %s", pack.Path, pack.Prefix);
    }
    std::string lower = ToLower(pack.Path);
    if (!seenPacks.insert(lower).second) return Errorf("pacote duplicado: %s", pack.Path);
    if (seen.find(lower) == seen.end()) {
      return Errorf("baseline do pacote ausente em files: %s", pack.Path);
    }
    counted += pack.Files.size();
    if (pack.Files.empty() || counted > kMaxFiles) {
      return Error::New("quantidade de entradas PCK inválida");
    }
    if (Error e = validateManifest(pack.Prefix == "shaders", 1, gameID, version, "resources",
                                   pack.Files, json::List<Pack>())) {
      return Errorf("pacote %s: %w", pack.Path, e);
    }
    for (const File& entry : pack.Files) {
      if (!addSize(total, entry.Size)) return Error::New("release grande demais");
      std::string loose = ToLower("resources/" + pack.Prefix + "/" + entry.Path);
      if (seen.find(loose) != seen.end()) {
        return Errorf("entrada PCK também distribuída como arquivo solto: %s/%s", pack.Prefix,
                      entry.Path);
      }
    }
  }
  return {};
}

Result<Manifest> Decode(std::string_view bytes) {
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
  const std::size_t limit = static_cast<std::size_t>(kMaxManifestBytes) + 1;
  std::string bytes;
  std::size_t used = 0;
  for (;;) {
    if (used == limit) break;
    if (bytes.size() == used) bytes.resize(std::min(limit, std::max<std::size_t>(used * 2, 1 << 16)));
    std::size_t got = 0;
    Error e = stream.Read(bytes.data() + used, bytes.size() - used, &got);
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
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string hashBytes(std::string_view bytes) { return Sha256Hex(bytes); }

bool excludedResource(std::string_view path, bool shaders) {
  const std::string lower = ToLower(path);
  std::string_view rest = lower;
  std::string_view last;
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
  if (ext == ".h" && (shaders || lower.starts_with("resources/shaders/"))) return false;
  return reservedExtensions().contains(ext);
}

bool excluded(std::string_view path) { return excludedResource(path, false); }

std::span<const KnownPack> knownPacks() { return kKnownPacks; }

bool knownPack(std::string_view prefix, std::string_view path) {
  for (const KnownPack& k : kKnownPacks) {
    if (k.prefix == prefix) return EqualFold(path, k.path);
  }
  return false;
}

}  // namespace lumvik::release
