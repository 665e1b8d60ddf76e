/*
 * Wraps libgcrypt's SHA-256 in two ways: a Sha256 object that hashes input in pieces, and
 * functions that hash one buffer whole. Helpers print digests as lower-case hex, parse such text
 * back and compare two digests. Every path into the library first runs InitLibrary, which does its
 * setup once per process. Finish resets the handle, so one object can hash input after input.
 */
#include "common/sha256.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace lumvik {

namespace {

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

Sha256::Sha256() : handle_(nullptr) {
  InitLibrary();
  gcry_md_hd_t h = nullptr;
  gcry_md_open(&h, GCRY_MD_SHA256, 0);
  handle_ = h;
}

Sha256::~Sha256() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Sha256::Update(const void* data, std::size_t size) {
  gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, size);
}

Sha256Digest Sha256::Finish() {
  auto h = static_cast<gcry_md_hd_t>(handle_);
  Sha256Digest d;
  // gcry_md_read gives a pointer into the handle's state, so the digest is copied before the reset
  // clears it.
  std::memcpy(d.data(), gcry_md_read(h, GCRY_MD_SHA256), d.size());
  gcry_md_reset(h);
  return d;
}

std::string Sha256::FinishHex() { return HexLower(Finish()); }

Sha256Digest Sha256Of(std::string_view bytes) {
  InitLibrary();
  Sha256Digest d;
  gcry_md_hash_buffer(GCRY_MD_SHA256, d.data(), bytes.data(), bytes.size());
  return d;
}

std::string Sha256Hex(std::string_view bytes) { return HexLower(Sha256Of(bytes)); }

std::string HexLower(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0x3a becomes "3a".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

bool DigestEqual(const Sha256Digest& a, const Sha256Digest& b) {
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

bool ParseDigest(std::string_view hex, Sha256Digest* out) {
  if (hex.size() != 64) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
    // A bad digit returns false after earlier bytes of *out are already written.
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

}  // namespace lumvik
