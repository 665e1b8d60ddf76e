// Where the update engine and the package overlays get content blocks from, and what they tell
// the engine about each block they placed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/context.h"
#include "common/error.h"

namespace lumvik::release {

// Called after each block of a file: (block size, bytes downloaded for it: the size or 0).
using BlockCallback = std::function<void(std::int64_t size, std::int64_t downloaded)>;

// Where the engine gets the blocks that neither the installed copy nor the run's cache holds.
// In a run that is the publisher's host; tests put other sources in its place.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // The block's bytes into data (its memory reused), which the source has checked: exactly
  // size bytes hashing to sha256.
  virtual Error Fetch(const Context& ctx, std::string_view sha256, std::int64_t size,
                      std::string& data) = 0;
};

// SHA-256 texts of blocks.
using BlockSet = std::unordered_set<std::string>;

}  // namespace lumvik::release
