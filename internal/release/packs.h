// Package overlays as the update engine sees them: which installed files belong to an overlay,
// the overlay step's outputs, and the receipts saved after a committed apply. The overlay step
// itself (rebuilding or reusing a PCK/PKX pair and running the package tool) is not here yet:
// until it is, the engine refuses every release that carries packages.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/json.h"
#include "internal/release/manifest.h"

namespace lumvik::release {

// The package tool run for one overlay: applies the entries in entryFolder to the staged pack.
using PackRunner = std::function<Error(const Context& ctx, const std::string& packPath,
                                       const std::string& prefix, const json::List<File>& entries,
                                       const std::string& stagedPack,
                                       const std::string& entryFolder)>;

// What one applied overlay left behind.
struct packReceipt {
  std::string Base;
  std::string Overlay;
  json::List<File> Result;
  std::map<std::string, std::string> Entries;
};
constexpr auto jsonFields(const packReceipt*) {
  return json::fields(json::field("base", &packReceipt::Base),
                      json::field("overlay", &packReceipt::Overlay),
                      json::field("result", &packReceipt::Result),
                      json::field("entries", &packReceipt::Entries));
}
// Lower-cased pack path -> its receipt ("packs.json").
using packReceipts = std::map<std::string, packReceipt>;

// The pack's companion: its path with the extension replaced by ".pkx".
std::string packCompanion(std::string_view packPath);

// The overlay step's result: pending files whose staged copies lie verified in "stage" (or
// removals, Size -1), and the receipts to save once the apply is committed.
struct packStage {
  std::vector<File> outputs;
  packReceipts receipts;
};

// An empty map writes nothing and leaves "packs.json" as it is.
Error savePackReceipts(std::string_view root, const packReceipts& receipts);

}  // namespace lumvik::release
