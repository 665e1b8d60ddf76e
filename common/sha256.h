// SHA-256 for the whole suite, through libgcrypt (which uses the CPU's SHA extensions).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // Ends the hash; the object starts over afterwards.
  Sha256Digest Finish();
  std::string FinishHex();

 private:
  void* handle_;  // gcry_md_hd_t
};

Sha256Digest Sha256Of(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
std::string HexLower(const std::uint8_t* bytes, std::size_t size);
inline std::string HexLower(const Sha256Digest& d) { return HexLower(d.data(), d.size()); }

// Compares all 32 bytes before deciding (no early exit).
bool DigestEqual(const Sha256Digest& a, const Sha256Digest& b);
// The digest of 64 lower-case hexadecimal digits; false for any other text.
bool ParseDigest(std::string_view hex, Sha256Digest* out);

}  // namespace lumvik
