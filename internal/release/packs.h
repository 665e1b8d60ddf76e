// Package overlays: entries of a release that end up inside one of the game's PCK packages
// ("resources/<prefix>.pck" and its ".pkx" companion) instead of being shipped as loose files.
//
// For each overlay the step decides how much of the installed pair it may trust. The receipt
// in "<root>\.lumvik-update\packs.json" records, for every pair the worker built, the digests of
// the published base files and of the overlay, the fingerprints of the files the package tool
// left, and the SHA-256 of every entry. With all of that still true the pair is kept and the
// tool never starts (keep); with the same base, the same or more entries and an intact pair it
// is copied into the stage and only the changed entries are applied (reuse); otherwise it is
// rebuilt from the published base and every entry is applied (rebuild). The staged pair and
// the removal of a companion the new pair no longer has become pending files of the engine,
// and the new receipts are saved only after the apply is committed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/json.h"
#include "internal/release/blocks.h"
#include "internal/release/manifest.h"

namespace lumvik::release {

// The package tool run for one overlay: applies the entries in entryFolder to the staged pack,
// then verifies them there.
using PackRunner = std::function<Error(const Context& ctx, const std::string& packPath,
                                       const std::string& prefix, const json::List<File>& entries,
                                       const std::string& stagedPack,
                                       const std::string& entryFolder)>;

// What one applied overlay left behind.
struct PackReceipt {
  std::string Base;             // digest of the base files
  std::string Overlay;          // digest of the whole overlay
  json::List<File> Result;      // the staged pack, then its companion, as fingerprinted
  std::map<std::string, std::string> Entries;  // lower-cased entry path -> SHA-256
};
constexpr auto jsonFields(const PackReceipt*) {
  return json::fields(json::field("base", &PackReceipt::Base),
                      json::field("overlay", &PackReceipt::Overlay),
                      json::field("result", &PackReceipt::Result),
                      json::field("entries", &PackReceipt::Entries));
}
// Lower-cased pack path -> its receipt ("packs.json").
using PackReceipts = std::map<std::string, PackReceipt>;

inline constexpr std::size_t kMaxReceiptsBytes = 64 << 20;

// The pack's companion: its path with the extension replaced by ".pkx".
std::string packCompanion(std::string_view packPath);

// The compact JSON the worker writes its state in (fields in declaration order, no blanks,
// a list the manifest left out as null and an empty one as []), hashed: 64 hex digits.
template <class T>
std::string digestJSON(const T& value) {
  return hashBytes(json::Encode(value));
}

// The release files that the pack is built on: those whose path is the pack's or its
// companion's, letter case ignored, in manifest order.
json::List<File> baseFiles(const Manifest& m, const Pack& p);

// The receipts of root. Never fails: a link, an unreadable file or anything but one JSON object
// in its first 64 MiB gives the empty map (which costs a rebuild of every overlay, nothing more).
PackReceipts loadPackReceipts(std::string_view root);
// The same on bytes already read.
PackReceipts parsePackReceipts(std::string_view bytes);

// An empty map writes nothing and leaves "packs.json" as it is.
Error savePackReceipts(std::string_view root, const PackReceipts& receipts);

// Whether the installed pair may be the starting point of the overlay: the receipt's base is
// this base, its entries are all still in the overlay, and the files it lists are exactly the
// installed pair (a companion it does not list must not exist).
Result<bool> reusablePair(const Context& ctx, std::string_view root, const Pack& p,
                          const PackReceipt& receipt, std::string_view baseDigest);

// The file's size and SHA-256 under its release path (no blocks), with "checking" progress.
Result<File> fingerprint(const Context& ctx, std::string_view path, std::string_view releasePath);

// Copies source to target, which must not exist yet, and flushes it; "packs" progress.
Error copyPackFile(const Context& ctx, std::string_view source, std::string_view target);

// The size of a pending file that stands for a removal (a manifest never gives a negative size).
inline constexpr std::int64_t kRemovedSize = -1;

// The overlay step's result: pending files whose staged copies lie verified in "stage" (or
// removals, Size kRemovedSize), and the receipts to save once the apply is committed.
struct PackStage {
  std::vector<File> outputs;
  PackReceipts receipts;
};

// Stages every overlay of m below state ("stage" and "pack-inputs"). onPackChunk is told about
// every byte of the base files and entries: downloaded, rebuilt, or needing no work (0).
Result<PackStage> stagePacks(const Context& ctx, std::string_view root, std::string_view state,
                             BlockSource& blocks, const PackRunner& runner, const Manifest& m,
                             const BlockCallback& onPackChunk, const BlockSet* reused = nullptr);

}  // namespace lumvik::release
