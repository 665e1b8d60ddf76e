// Development values of the package algorithm and of the entry scrambler. Packages written with
// them open only under them: the game's real packages need the publisher's values, supplied as a
// header of this same shape when the build is configured (-DLUMVIK_PACK_VALUES=<header>).
#pragma once

#include <cstdint>

namespace lumvik::engine::pack_values {

// The algorithm number the package tool passes to SetPackAlgorithm.
inline constexpr std::int32_t kToolAlgorithm = 1;

// The one number that selects fixed values instead of derived ones.
inline constexpr std::int32_t kFixedAlgorithm = 1;
inline constexpr std::uint32_t kFixedGuard1 = 0x4C564B31;
inline constexpr std::uint32_t kFixedGuard2 = 0x4C564B32;
inline constexpr std::uint32_t kFixedIndexMask = 0x5A5A3C3C;
inline constexpr std::uint32_t kFixedCheckMask = 0x13572468;

// Every other number n gives each value as n * multiplier + addend (mod 2^32).
inline constexpr std::uint32_t kGuard1Multiplier = 0x01000193, kGuard1Addend = 0x2B992DDF;
inline constexpr std::uint32_t kGuard2Multiplier = 0x9E3779B1, kGuard2Addend = 0x7F4A7C15;
inline constexpr std::uint32_t kIndexMaskMultiplier = 0x85EBCA6B, kIndexMaskAddend = 0xC2B2AE35;
inline constexpr std::uint32_t kCheckMaskMultiplier = 0x27D4EB2F, kCheckMaskAddend = 0x165667B1;

// Added to the stored length to key the scrambling of an entry's stored bytes.
inline constexpr std::uint32_t kScrambleConstant = 0x2F6B9D41;

}  // namespace lumvik::engine::pack_values
