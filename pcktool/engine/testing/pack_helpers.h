// Test-only shortcuts around both package classes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pcktool/engine/pack_game.h"
#include "pcktool/engine/package.h"

namespace lumvik::engine::testing {

// Bytes that do not compress.
std::string Noise(std::size_t n, std::uint32_t seed = 1);
// Bytes that compress well.
std::string Prose(std::size_t n);

// The entry's content, or nothing when it cannot be found or read.
std::optional<std::string> ReadEntry(MFilePackage& pack, const char* name);
std::optional<std::string> ReadEntry(MFilePackGame& pack, const char* name);

}  // namespace lumvik::engine::testing
