// The release manifest: what one published release of the client holds (every file with its
// size, SHA-256 and content blocks, and the package overlays), read strictly and held to the
// release rules before anything is downloaded or changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/io.h"
#include "common/json.h"

namespace lumvik::release {

inline constexpr std::int64_t kMaxManifestBytes = 67108864;  // 64 MiB
inline constexpr std::int64_t kBlockSize = 4194304;          // 4 MiB
inline constexpr std::size_t kMaxFiles = 200000;              // files and package entries
inline constexpr std::size_t kMaxVersionBytes = 128;
inline constexpr std::string_view kGameId = "gloam-reaches";
// SHA-256 of no bytes: the hash of every empty file.
inline constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Chunk {
  std::string SHA256;
  std::int64_t Size = 0;
};

struct File {
  std::string Path;  // release-relative, "/" separators
  std::int64_t Size = 0;
  std::string SHA256;
  json::List<Chunk> Chunks;
};

struct Pack {
  std::string Path;    // "resources/<prefix>.pck"
  std::string Prefix;  // a row of the known-pack table
  json::List<File> Files;  // the entries, relative to the prefix
};

struct Manifest {
  std::int64_t Schema = 0;
  std::string GameID;
  std::string Version;  // kept exactly as published
  std::string Architecture;
  json::List<File> Files;
  json::List<Pack> Packs;
};

constexpr auto jsonFields(const Chunk*) {
  return json::fields(json::field("sha256", &Chunk::SHA256), json::field("size", &Chunk::Size));
}
constexpr auto jsonFields(const File*) {
  return json::fields(json::field("path", &File::Path), json::field("size", &File::Size),
                      json::field("sha256", &File::SHA256), json::field("chunks", &File::Chunks));
}
constexpr auto jsonFields(const Pack*) {
  return json::fields(json::field("path", &Pack::Path), json::field("prefix", &Pack::Prefix),
                      json::field("files", &Pack::Files));
}
constexpr auto jsonFields(const Manifest*) {
  return json::fields(json::field("schema", &Manifest::Schema),
                      json::field("gameId", &Manifest::GameID),
                      json::field("version", &Manifest::Version),
                      json::field("architecture", &Manifest::Architecture),
                      json::field("files", &Manifest::Files),
                      json::field("packs", &Manifest::Packs));
}

// Strict reading of one manifest (at most 64 MiB), then Validate.
Result<Manifest> Decode(std::string_view bytes);
// The same, reading at most 64 MiB plus one byte from the stream.
Result<Manifest> Decode(Reader& stream);

// The release rules, with the shaders flag off.
Error Validate(const Manifest& m);
// The rule engine; the first failure in rule order is returned. The shaders flag is on only
// while the entries of the "shaders" package are checked.
Error validateManifest(bool shaders, std::int64_t schema, std::string_view gameId,
                       std::string_view version, std::string_view architecture,
                       const json::List<File>& files, const json::List<Pack>& packs);

// Exactly 64 lower-case hexadecimal digits.
bool validHash(std::string_view s);
// SHA-256 as 64 lower-case hexadecimal digits.
std::string hashBytes(std::string_view bytes);

// A path the release may not touch: the launcher's, the suite's and the player's own files and
// folders, and build or editor leftovers.
bool excludedResource(std::string_view path, bool shaders);
bool excluded(std::string_view path);

struct KnownPack {
  std::string_view prefix;
  std::string_view path;
};
// The package prefixes that a release may overlay, each only as "resources/<prefix>.pck".
std::span<const KnownPack> knownPacks();
// The prefix equals a row exactly and the path its package ignoring letter case.
bool knownPack(std::string_view prefix, std::string_view path);

}  // namespace lumvik::release
