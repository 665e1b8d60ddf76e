/*
 * Test helpers that generate predictable content and read an entry's whole content from either
 * package class.
 */
#include "pcktool/engine/testing/pack_helpers.h"

#include <vector>

namespace lumvik::engine::testing {

std::string Noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  // Each output byte is the top 8 bits of the next step of x. The same seed always gives the same
  // bytes.
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string Prose(std::size_t n) {
  static const char kText[] = "the quick brown fox jumps over the lazy dog; ";
  std::string out;
  out.reserve(n);
  while (out.size() < n) out += kText;
  out.resize(n);
  return out;
}

// The buffer is entryLength bytes. n goes in as its room and comes back as the bytes read, and the
// result is resized to n. A failed lookup or read gives nullopt.
std::optional<std::string> ReadEntry(MFilePackage& pack, const char* name) {
  MFilePackage::FILEENTRY e;
  if (!pack.GetFileEntry(name, &e)) return std::nullopt;
  std::string out(e.entryLength, '\0');
  std::uint32_t n = e.entryLength;
  if (!pack.ReadFile(e, out.data(), &n)) return std::nullopt;
  out.resize(n);
  return out;
}

std::optional<std::string> ReadEntry(MFilePackGame& pack, const char* name) {
  const MFilePackGame::FILEENTRY* e = pack.GetFileEntry(name);
  if (!e) return std::nullopt;
  std::string out(e->entryLength, '\0');
  std::uint32_t n = e->entryLength;
  if (!pack.ReadFile(e, out.data(), &n)) return std::nullopt;
  out.resize(n);
  return out;
}

}  // namespace lumvik::engine::testing
