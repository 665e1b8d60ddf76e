// Test helper for the package tool's end-to-end suites: forges PCK/PKX pairs byte for byte
// (pairs the tool would never write: no size header, duplicate rows, raw entries longer than
// their content, sparse pairs near the split or 4 GiB) and dumps a pair's index as JSON.
//   pckforge forge <pck> <recipe.json>
//   pckforge dump <pck>
//   pckforge shortname <path>     the 8.3 form of an existing path
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "pcktool/engine/engine.h"
#include "pcktool/engine/testing/forge.h"
#include "pcktool/engine/testing/pack_helpers.h"

namespace {

using namespace lumvik::engine;
using nlohmann::json;

// Turns each pair of hex digits into one byte, so "4a6" gives the single byte 0x4a and an odd
// trailing digit is dropped; a pair that does not start with a hex digit makes std::stoi throw,
// which main reports.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Lowercase hex of raw bytes, so that entry names with any byte value survive in JSON; Dump's
// "name_hex" can be fed back to Forge as "name_hex".
std::string Hex(const std::string& bytes) {
  return lumvik::HexLower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The first key present wins, in the order text, hex, noise, prose, file; an entry with none of
// them gets empty content. Noise takes "seed" when given, or 1.
std::string Content(const json& e) {
  if (e.contains("text")) return e["text"].get<std::string>();
  if (e.contains("hex")) return FromHex(e["hex"].get<std::string>());
  if (e.contains("noise"))
    return testing::Noise(e["noise"].get<std::size_t>(), e.value("seed", 1u));
  if (e.contains("prose")) return testing::Prose(e["prose"].get<std::size_t>());
  if (e.contains("file")) return testing::ReadWholeFile(e["file"].get<std::string>());
  return {};
}

int Forge(const std::string& pck, const std::string& recipePath) {
  std::ifstream in(recipePath, std::ios::binary);
  json recipe = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  testing::PairRecipe s;
  // Recipe defaults: a size header is written, the gap before the data is 0 and no PKX is written
  // for an empty pair.
  s.sizeHeader = recipe.value("sizeHeader", true);
  s.gapBeforeData = recipe.value("gap", std::uint64_t{0});
  s.writePkxWhenEmpty = recipe.value("writePkxWhenEmpty", false);
  for (const json& e : recipe["entries"]) {
    std::string name = e.contains("name_hex") ? FromHex(e["name_hex"].get<std::string>())
                                              : e["name"].get<std::string>();
    // Entry builds the lengths from the content; the optional overrides below can then make the
    // row disagree with its content.
    testing::ForgeEntry entry = testing::Entry(name, Content(e), e.value("compress", false));
    if (e.contains("entryLength")) entry.entryLength = e["entryLength"].get<std::uint32_t>();
    if (e.contains("compressedLength"))
      entry.compressedLength = e["compressedLength"].get<std::uint32_t>();
    // "raw" switches this row's record kind to kRaw.
    if (e.value("raw", false)) entry.record = testing::ForgeEntry::Record::kRaw;
    s.entries.push_back(std::move(entry));
  }
  testing::ForgedPair pair = testing::ForgePair(pck, s);
  // Prints one JSON object holding the forged pair's logical size.
  std::printf("%s\n", json{{"logicalSize", pair.logicalSize}}.dump().c_str());
  return 0;
}

int Dump(const std::string& pck) {
  MFilePackage package;
  if (!package.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false)) {
    std::fprintf(stderr, "pckforge: cannot open %s\n", pck.c_str());
    return 1;
  }
  json out{{"count", package.GetFileCount()},
           {"hasSizeHeader", package.HasSizeHeader()},
           {"dataEnd", package.GetDataEnd()},
           {"indexBytes", package.GetIndexBytes()},
           {"entries", json::array()}};
  for (int i = 0; i < package.GetFileCount(); ++i) {
    const MFilePackage::FILEENTRY* e = package.GetFileEntryByIndex(i);
    // The buffer holds exactly the stored length; got passes that size in and receives what was
    // read.
    std::string stored(e->compressedLength, '\0');
    std::uint32_t got = e->compressedLength;
    bool read = package.ReadCompressedFile(*e, stored.data(), &got);
    // The name field need not end in a zero, so strnlen stops at the field's size.
    std::string name(e->entryName, strnlen(e->entryName, sizeof e->entryName));
    out["entries"].push_back({{"name_hex", Hex(name)},
                              {"offset", e->entryOffset},
                              {"entryLength", e->entryLength},
                              {"compressedLength", e->compressedLength},
                              {"reachable", package.IsReachable(i)},
                              {"storedSha256", read ? lumvik::Sha256Hex(stored) : ""}});
  }
  package.Close();
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The package layer is initialised and the pack algorithm registered before any package is
  // forged or opened.
  af_Initialize();
  SetPackAlgorithm(&MFilePackRegistry::Instance(), BuiltInPackAlgorithm());
  try {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "forge" && argc == 4) return Forge(argv[2], argv[3]);
    if (mode == "dump" && argc == 3) return Dump(argv[2]);
    if (mode == "shortname" && argc == 3) {
      char out[MAX_PATH];
      DWORD n = GetShortPathNameA(argv[2], out, sizeof out);
      // Zero means failure, and a value at or above the buffer size means the buffer was too
      // small; either case returns 1.
      if (n == 0 || n >= sizeof out) return 1;
      std::printf("%s\n", out);
      return 0;
    }
    std::fprintf(stderr, "usage: pckforge forge <pck> <recipe.json> | dump <pck>\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pckforge: %s\n", e.what());
  }
  return 1;
}
