/*
 * Tests the manifest rules, decoding and path helpers. validManifest builds a schema 2 x64 release
 * that passes every rule, and ExpectRuleCases applies each case's change to a fresh copy and
 * compares Validate's error text, empty meaning the release passes; cases with two faults pin
 * which rule reports first. Separate tests cover excludedResource, knownPack, validHash, strict
 * Decode from text and streams with the 64 MiB limit, null, empty and absent lists, and
 * validatePath.
 */
#include "internal/release/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "internal/release/pathguard.h"

namespace lumvik::release {
namespace {

// Valid lower-case hex values, kHashA for files and kHashB for blocks; the validator never
// compares them with any content.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Builds the block list the validator demands: full kBlockSize blocks and a shorter last one, so
// kBlockSize + 1 gives blocks of 4,194,304 and 1. Size 0 gives no blocks and the empty-input hash.
File file(std::string path, std::int64_t size) {
  File f{std::move(path), size, kHashA, {}};
  for (std::int64_t left = size; left > 0; left -= kBlockSize) {
    f.Chunks.push_back(Chunk{kHashB, std::min(left, kBlockSize)});
  }
  if (size == 0) f.SHA256 = std::string(kEmptySha256);
  return f;
}

// A schema 2 x64 release that passes every rule: a main executable, a file of two blocks, an
// empty file and a package overlay with its base file.
Manifest validManifest() {
  Manifest m;
  m.Schema = 2;
  m.GameID = "gloam-reaches";
  m.Version = "1.2.3.4";
  m.Architecture = "x64";
  m.Files = {file("update/ZOR_x64.exe", 5), file("data/realm.data", kBlockSize + 1),
             file("data/empty.txt", 0), file("resources/gfx.pck", 10)};
  // The package's baseline is Files[3]; removing the last file makes it missing.
  m.Packs = {Pack{"resources/gfx.pck", "gfx", {file("x.dds", 3)}}};
  return m;
}

struct RuleCase {
  const char* name;
  std::function<void(Manifest&)> mutate;
  std::string want;  // empty: passes
};

// A new manifest per case keeps changes from leaking into the next case.
void ExpectRuleCases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    Manifest m = validManifest();
    c.mutate(m);
    Error e = Validate(m);
    EXPECT_EQ(e.Text(), c.want) << c.name;
  }
}

// Cases follow the validator's rule order, one per rule, with passing cases beside the limits they
// probe: a version of 128 bytes passes and one of 129 fails.
TEST(ValidateManifest, OneCasePerReleaseAndFileRule) {
  // Files[0] has already added 5 to the total, so adding kMax for Files[1] overflows; the size and
  // hash rule passes first because the size is not negative.
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // "too many files" adds empty records yet fails on the count, which runs before any file;
  // "duplicate ignoring case" lowers DATA/Realm.data onto Files[1]; "file used as folder" reports
  // the lower-cased prefix; "x86 without its client" fails because only the 64-bit executable is
  // present; "dual" matches update/zor.exe ignoring case; "resources" passes once the executable
  // at Files[0] is erased.
  ExpectRuleCases({
      {"valid", [](Manifest&) {}, ""},
      {"schema", [](Manifest& m) { m.Schema = 3; }, "schema de release não suportado: 3"},
      {"packs need schema 2", [](Manifest& m) { m.Schema = 1; },
       "atualizações internas de PCK exigem schema 2"},
      {"schema 1 without packs", [](Manifest& m) { m.Schema = 1, m.Packs.clear(); }, ""},
      {"schema 2 without packs", [](Manifest& m) { m.Packs.clear(); }, ""},
      {"game", [](Manifest& m) { m.GameID = "Gloam-Reaches"; },
       "jogo não suportado: \"Gloam-Reaches\""},
      {"architecture", [](Manifest& m) { m.Architecture = "X64"; },
       "arquitetura da release inválida: \"X64\""},
      {"blank version", [](Manifest& m) { m.Version = " \t"; }, "versão inválida"},
      {"version of 129 bytes", [](Manifest& m) { m.Version = std::string(129, '1'); },
       "versão inválida"},
      {"version of 128 bytes", [](Manifest& m) { m.Version = std::string(128, '1'); }, ""},
      {"version with leading blanks", [](Manifest& m) { m.Version = "  1.0"; }, ""},
      {"version with LF", [](Manifest& m) { m.Version = "1.0\n"; }, "versão inválida"},
      {"version with NUL", [](Manifest& m) { m.Version = std::string("1\0", 2); },
       "versão inválida"},
      {"no files", [](Manifest& m) { m.Files.clear(); },
       "manifesto precisa conter de 1 a 200000 arquivos"},
      {"too many files", [](Manifest& m) { m.Files.resize(kMaxFiles + 1); },
       "manifesto precisa conter de 1 a 200000 arquivos"},
      {"path rule", [](Manifest& m) { m.Files[1].Path = "data//realm.data"; },
       "componente inválido: \"\""},
      {"reserved", [](Manifest& m) { m.Files[1].Path = "Logs/realm.data"; },
       "caminho reservado ou pessoal: Logs/realm.data"},
      {"reserved content.ini", [](Manifest& m) { m.Files[2].Path = "a/Content.ini"; },
       "caminho reservado ou pessoal: a/Content.ini"},
      {"duplicate ignoring case", [](Manifest& m) { m.Files[2] = file("DATA/Realm.data", 0); },
       "caminho duplicado: DATA/Realm.data"},
      {"negative size", [](Manifest& m) { m.Files[2].Size = -1; },
       "tamanho/hash inválido: data/empty.txt"},
      {"upper-case hash", [](Manifest& m) { m.Files[0].SHA256 = std::string(64, 'A'); },
       "tamanho/hash inválido: update/ZOR_x64.exe"},
      {"size sum overflows", [&](Manifest& m) { m.Files[1].Size = kMax; },
       "release grande demais"},
      {"short block first",
       [](Manifest& m) { m.Files[1].Chunks = {Chunk{kHashB, 1}, Chunk{kHashB, kBlockSize}}; },
       "bloco inválido: data/realm.data [0]"},
      {"bad block hash", [](Manifest& m) { m.Files[1].Chunks[1].SHA256 = "b"; },
       "bloco inválido: data/realm.data [1]"},
      {"empty block", [](Manifest& m) { m.Files[0].Chunks[0].Size = 0; },
       "bloco inválido: update/ZOR_x64.exe [0]"},
      {"block above 4 MiB",
       [](Manifest& m) { m.Files[1].Chunks = {Chunk{kHashB, kBlockSize + 1}}; },
       "bloco inválido: data/realm.data [0]"},
      {"blocks differ from size", [](Manifest& m) { m.Files[0].Size = 6; },
       "tamanho dos blocos diverge do arquivo: update/ZOR_x64.exe"},
      {"empty file with another hash", [](Manifest& m) { m.Files[2].SHA256 = kHashA; },
       "hash de arquivo vazio inválido: data/empty.txt"},
      {"file used as folder", [](Manifest& m) { m.Files.push_back(file("Data/Realm.data/x", 1)); },
       "arquivo também usado como pasta: data/realm.data"},
      {"x64 with the x86 client", [](Manifest& m) { m.Files.push_back(file("Update/ZOR.exe", 1)); },
       "release x64 deve conter somente update/ZOR_x64.exe como executável principal"},
      {"x86 without its client", [](Manifest& m) { m.Architecture = "x86"; },
       "release x86 deve conter somente update/ZOR.exe como executável principal"},
      {"dual without the x86 client", [](Manifest& m) { m.Architecture = "dual"; },
       "release compartilhada deve conter update/ZOR.exe e update/ZOR_x64.exe"},
      {"dual", [](Manifest& m) { m.Architecture = "dual", m.Files.push_back(file("update/zor.exe", 1)); },
       ""},
      {"resources with a client", [](Manifest& m) { m.Architecture = "resources"; },
       "release de recursos não pode conter executável principal"},
      {"resources", [](Manifest& m) { m.Architecture = "resources", m.Files.erase(m.Files.begin()); },
       ""},
      {"shaders folder may hold .h", [](Manifest& m) { m.Files.push_back(file("resources/shaders/fx.h", 1)); },
       ""},
      {"other folders may not", [](Manifest& m) { m.Files.push_back(file("resources/gfx/fx.h", 1)); },
       "caminho reservado ou pessoal: resources/gfx/fx.h"},
      // Two faults: the earlier rule is reported.
      {"schema and game", [](Manifest& m) { m.Schema = 9, m.GameID = "x"; },
       "schema de release não suportado: 9"},
      {"first file reserved, second badly hashed",
       [](Manifest& m) { m.Files[0].Path = "tmp/x", m.Files[1].SHA256 = "x"; },
       "caminho reservado ou pessoal: tmp/x"},
      {"bad path and negative size in one file",
       [](Manifest& m) { m.Files[2].Path = "a:b", m.Files[2].Size = -5; },
       "caminho inválido: \"a:b\""},
  });
}

// Package rules: the prefix must match exactly, while the path and its baseline match ignoring
// case.
TEST(ValidateManifest, OneCasePerPackageRule) {
  // "duplicate package" differs only in case and still collides; "entry rules" wraps the entry's
  // own error with the package path; "entry also a loose file" reports the prefix and entry path,
  // gfx/x.dds, not the loose file's spelling Resources/GFX/X.dds.
  ExpectRuleCases({
      {"package path rule", [](Manifest& m) { m.Packs[0].Path = "resources/gfx.pck/"; },
       "componente inválido: \"\""},
      {"package prefix in capitals", [](Manifest& m) { m.Packs[0].Prefix = "Gfx"; },
       "pacote/prefixo desconhecido: resources/gfx.pck / Gfx"},
      {"package path in capitals",
       [](Manifest& m) { m.Packs[0].Path = "resources/GFX.pck", m.Files[3].Path = "Resources/Gfx.PCK"; },
       ""},
      {"package elsewhere", [](Manifest& m) { m.Packs[0].Path = "data/gfx.pck"; },
       "pacote/prefixo desconhecido: data/gfx.pck / gfx"},
      {"duplicate package", [](Manifest& m) { m.Packs.push_back(m.Packs[0]), m.Packs[1].Path = "RESOURCES/gfx.pck"; },
       "pacote duplicado: RESOURCES/gfx.pck"},
      {"package without its base", [](Manifest& m) { m.Files.pop_back(); },
       "baseline do pacote ausente em files: resources/gfx.pck"},
      {"package without entries", [](Manifest& m) { m.Packs[0].Files.clear(); },
       "quantidade de entradas PCK inválida"},
      {"files and entries above the limit",
       [](Manifest& m) {
         // Filling Files to exactly 200,000 still passes the file count, so the one gfx entry
         // makes 200,001 and trips the combined limit.
         for (std::size_t i = m.Files.size(); i < kMaxFiles; ++i) {
           m.Files.push_back(file("f/" + std::to_string(i), 0));
         }
       },
       "quantidade de entradas PCK inválida"},
      {"entry rules", [](Manifest& m) { m.Packs[0].Files.push_back(file("fx.h", 1)); },
       "pacote resources/gfx.pck: caminho reservado ou pessoal: fx.h"},
      {"entry .h in the shaders package",
       [](Manifest& m) {
         // The shaders package needs its own baseline among the files.
         m.Files.push_back(file("resources/shaders.pck", 1));
         // Its entries are checked with the shaders flag, so fx.h passes here though it fails in
         // gfx.
         m.Packs.push_back(Pack{"resources/shaders.pck", "shaders", {file("fx.h", 1)}});
       },
       ""},
      {"entry is a main executable", [](Manifest& m) { m.Packs[0].Files.push_back(file("update/ZOR.exe", 1)); },
       "pacote resources/gfx.pck: release de recursos não pode conter executável principal"},
      {"entry repeated in its package", [](Manifest& m) { m.Packs[0].Files.push_back(file("X.dds", 3)); },
       "pacote resources/gfx.pck: caminho duplicado: X.dds"},
      {"entry also a loose file", [](Manifest& m) { m.Files.push_back(file("Resources/GFX/X.dds", 1)); },
       "entrada PCK também distribuída como arquivo solto: gfx/x.dds"},
  });
}

// Folder names are reserved anywhere, file names only as the last component, and extensions come
// from the last dot.
TEST(ExcludedResource, ReservedNames) {
  struct Case {
    std::string_view path;
    bool shaders, want;
  } cases[] = {
      {"data/realm.data", false, false},
      {"a/.GIT/config", false, true},
      {"RoleSettings/x.ini", false, true},
      {"sub/.lumvik-update/journal.json", false, true},
      {"sub/.lumvik-launcher-update/journal.json", false, true},
      {"x/lumvikgrupdateworker.exe", false, true},
      {"LumvikPckTool.exe", false, true},
      {"bin/LumvikGRSelfUpdate.exe", false, true},
      {"LumvikGRLauncherRecovery.exe", false, true},
      {"publisher.ini", false, true},
      {"publisher.ini/x.dat", false, false},  // a file name, reserved only as the last part
      {"logs", false, true},                  // a folder name, reserved anywhere
      {"notes.TXT.bak", false, true},
      {"lib/x.lib", false, true},
      {"Makefile", false, false},
      {"x.h", false, true},
      {"x.h", true, false},
      {"Resources/Shaders/a/x.H", false, false},
      {"resources/shaders/x.hpp", false, true},
      {"config.filters", false, true},
      {"tool.cs", false, false},
  };
  // "publisher.ini/x.dat" passes because file names count only as the last part;
  // "Resources/Shaders/a/x.H" passes because its lower-cased path is under resources/shaders/,
  // while .hpp stays reserved even there.
  for (const Case& c : cases) {
    EXPECT_EQ(excludedResource(c.path, c.shaders), c.want) << c.path << " " << c.shaders;
  }
  // excluded runs with the shaders flag off, so any .h outside resources/shaders/ is reserved.
  EXPECT_TRUE(excluded("Content.ini"));
  EXPECT_TRUE(excluded("a/b.h"));
}

// A different extension or an unknown prefix fails, as does the prefix in capitals.
TEST(KnownPack, PrefixExactPathIgnoringCase) {
  EXPECT_EQ(knownPacks().size(), 17u);
  EXPECT_TRUE(knownPack("models", "resources/Models.pck"));
  EXPECT_TRUE(knownPack("help/script", "RESOURCES/HELP/SCRIPT.PCK"));
  EXPECT_FALSE(knownPack("Models", "resources/models.pck"));
  EXPECT_FALSE(knownPack("models", "resources/models.pkx"));
  EXPECT_FALSE(knownPack("maps", "resources/maps.pck"));
}

// Only exactly 64 lower-case hex digits pass; hashing no bytes gives kEmptySha256.
TEST(ValidHash, ExactlyLowerHex) {
  EXPECT_TRUE(validHash(kEmptySha256));
  EXPECT_EQ(hashBytes(""), kEmptySha256);
  EXPECT_FALSE(validHash(std::string(63, 'a')));
  EXPECT_FALSE(validHash(std::string(65, 'a')));
  EXPECT_FALSE(validHash(std::string(63, 'a') + "g"));
  EXPECT_FALSE(validHash(std::string(63, 'a') + "F"));
}

// The JSON text of a manifest with one file; extra goes inside the file's record.
std::string manifestJson(std::string_view extra = "", std::string_view size = "5") {
  return std::string(R"({"schema":1,"gameId":"gloam-reaches","version":"1.0.0.1","architecture":"x64",)"
                     R"("files":[{"path":"update/ZOR_x64.exe","size":)") +
         std::string(size) + R"(,"sha256":")" + kHashA + R"(","chunks":[{"sha256":")" + kHashB +
         R"(","size":5}])" + std::string(extra) + "}]}";
}

// Trailing whitespace passes, but a second document or an extra brace does not; unknown fields and
// non-integer sizes fail in the decoder, and size 6 decodes but fails Validate, showing Decode
// runs the rules.
TEST(Decode, StrictReadingOfOneDocument) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {manifestJson() + "\r\n\n  \t", ""},
      {manifestJson() + "\n{}", "conteúdo adicional após manifesto"},
      {manifestJson() + "}", "conteúdo adicional após manifesto"},
      {manifestJson(R"(,"mode":"x")"), "manifesto inválido: json: files[0]: unknown field \"mode\""},
      {manifestJson("", "5.0"),
       "manifesto inválido: json: files[0].size: number 5.0 is not an integer in range "
       "[-9223372036854775808, 9223372036854775807]"},
      {manifestJson("", "\"5\""), "manifesto inválido: json: files[0].size: expected integer, found text"},
      {manifestJson("", "6"), "tamanho dos blocos diverge do arquivo: update/ZOR_x64.exe"},
      {"", "manifesto inválido: json: unexpected end of input"},
  };
  for (const Case& c : cases) {
    Result<Manifest> m = Decode(c.input);
    EXPECT_EQ(m.error().Text(), c.want) << c.input;
  }
  Result<Manifest> m = Decode(manifestJson());
  ASSERT_TRUE(m.ok());
  // An absent packs field leaves the list null, not empty.
  EXPECT_TRUE(m->Packs.isNull());
  EXPECT_EQ(m->Files[0].Chunks[0].Size, 5);
}

// Spaces after the document pad it to exactly 64 MiB, which passes; one more byte fails before
// parsing.
TEST(Decode, SizeLimit) {
  std::string doc = manifestJson();
  doc.resize(static_cast<std::size_t>(kMaxManifestBytes), ' ');
  EXPECT_TRUE(Decode(doc).ok());
  doc += ' ';
  EXPECT_EQ(Decode(doc).error().Text(), "manifesto excede 67108864 bytes");

  // A stream is read up to one byte past the limit.
  struct Source : Reader {
    std::string_view rest;
    Error Read(void* buffer, std::size_t capacity, std::size_t* got) override {
      *got = std::min<std::size_t>({capacity, rest.size(), 70000});
      if (*got == 0) return Error::EndOfFile();
      std::memcpy(buffer, rest.data(), *got);
      rest.remove_prefix(*got);
      return {};
    }
  };
  Source over;
  over.rest = doc;
  // The stream holds 64 MiB plus one byte; Decode reads exactly that much and the size check
  // refuses it.
  EXPECT_EQ(Decode(over).error().Text(), "manifesto excede 67108864 bytes");
  Source exact;
  // One byte shorter is exactly the limit, which passes.
  exact.rest = std::string_view(doc).substr(0, doc.size() - 1);
  EXPECT_TRUE(Decode(exact).ok());
}

// Three empty files carry chunks as null, [] and absent; null and absent both decode as a null
// list, [] as an empty one, and encoding writes null and [] back as they came.
TEST(Decode, AbsentNullAndEmptyListsSurvive) {
  std::string doc = R"({"schema":2,"gameId":"gloam-reaches","version":"v","architecture":"x64",)"
                    R"("files":[{"path":"update/ZOR_x64.exe","size":0,"sha256":")" +
                    std::string(kEmptySha256) + R"(","chunks":null},)" +
                    R"({"path":"e","size":0,"sha256":")" + std::string(kEmptySha256) +
                    R"(","chunks":[]},{"path":"f","size":0,"sha256":")" + std::string(kEmptySha256) +
                    R"("}],"packs":[]})";
  Result<Manifest> m = Decode(doc);
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_TRUE(m->Files[0].Chunks.isNull());
  EXPECT_FALSE(m->Files[1].Chunks.isNull());
  EXPECT_TRUE(m->Files[2].Chunks.isNull());
  EXPECT_FALSE(m->Packs.isNull());
  EXPECT_EQ(json::Encode(m->Files[0]),
            R"({"path":"update/ZOR_x64.exe","size":0,"sha256":")" + std::string(kEmptySha256) +
                R"(","chunks":null})");
  EXPECT_EQ(json::Encode(m->Files[1]),
            R"({"path":"e","size":0,"sha256":")" + std::string(kEmptySha256) + R"(","chunks":[]})");
}

// Covers the path guard: bad characters, absolute paths and more than 2,048 bytes; empty, dot,
// dot-dot and trailing-dot or trailing-space components; control characters including U+0085 but
// not U+00A0, with invalid bytes read as U+FFFD; and Windows device names with an extension, a
// superscript digit or spaces before the dot, while COM10, console, lpt and a leading space pass.
TEST(ValidatePath, Rules) {
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"data/realm.data", ""},
      {"data\\realm.data", "caminho inválido: \"data\\\\realm.data\""},
      {"/data/x", "caminho inválido: \"/data/x\""},
      {"a:b", "caminho inválido: \"a:b\""},
      {"a<b", "caminho inválido: \"a<b\""},
      {"a\"b", "caminho inválido: \"a\\\"b\""},
      {"a*", "caminho inválido: \"a*\""},
      {"", "caminho inválido: \"\""},
      {std::string(2048, 'a'), ""},
      {std::string(2049, 'a'), "caminho inválido: \"" + std::string(2049, 'a') + "\""},
      {"data//x", "componente inválido: \"\""},
      {"data/./x", "componente inválido: \".\""},
      {"data/../x", "componente inválido: \"..\""},
      {"data/x.", "componente inválido: \"x.\""},
      {"data/x ", "componente inválido: \"x \""},
      {"data/", "componente inválido: \"\""},
      {"a\tb", "controle em caminho: \"a\\tb\""},
      {"a\x7F" "b", "controle em caminho: \"a\\x7fb\""},
      {"a\xC2\x85" "b", "controle em caminho: \"a\\u0085b\""},
      {"a\xC2\xA0" "b", ""},      // U+00A0 is no control character
      {"a\xFF" "b", ""},          // an invalid byte counts as U+FFFD
      {"update/con.txt", "nome reservado: \"con.txt\""},
      {"update/Aux", "nome reservado: \"Aux\""},
      {"update/LPT1.dll", "nome reservado: \"LPT1.dll\""},
      {"update/com\xC2\xB9", "nome reservado: \"com\xC2\xB9\""},
      {"update/CONOUT$", "nome reservado: \"CONOUT$\""},
      {"update/conin$.x", "nome reservado: \"conin$.x\""},
      {"prn/x", "nome reservado: \"prn\""},
      {"update/CON .txt", "nome reservado: \"CON .txt\""},
      {"update/nul .dll", "nome reservado: \"nul .dll\""},
      {"update/COM1  .log", "nome reservado: \"COM1  .log\""},
      {"update/COM10", ""},
      {"update/console.txt", ""},
      {"update/lpt", ""},
      {"update/COM\xC2\xB9" "0", ""},
      {"update/ CON.txt", ""},
  };
  for (const Case& c : cases) {
    // substr keeps the 2,049-byte case's failure message short.
    EXPECT_EQ(validatePath(c.path).Text(), c.want) << c.path.substr(0, 80);
  }
}

}  // namespace
}  // namespace lumvik::release
