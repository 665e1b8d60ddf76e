/*
 * Decodes and encodes standard base64 and checks pure Ed25519 signatures through libgcrypt.
 * VerifyEd25519 first refuses a key that is not 32 bytes and any signature whose S half is not
 * below the group order. It then sets libgcrypt up once per process, wraps the key, the signature
 * and the message in S-expressions that Sexp releases, and lets gcry_pk_verify decide. The base64
 * pair does not depend on the verifier.
 */
#include "internal/selfupdate/signature.h"

#include <gcrypt.h>

#include <cstdint>
#include <mutex>

#include "common/format.h"

namespace lumvik::selfupdate {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet by ranges; -1 marks anything outside it, '=' included, which the decoder
// handles before calling this.
int alphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                     0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

void initGcrypt() {
  static std::once_flag once;
  // Runs once per process and changes nothing when the library was already marked initialised;
  // otherwise secure memory is disabled before initialisation is declared finished.
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

// Releases its S-expression on scope exit, so every early return in VerifyEd25519 frees what was
// built.
struct Sexp {
  gcry_sexp_t s = nullptr;
  ~Sexp() { gcry_sexp_release(s); }
};

}  // namespace

Result<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  // acc gathers 6 bits per symbol, have counts symbols in the current quartet, and symbols counts
  // every symbol except line breaks, '=' included.
  int have = 0, padding = 0;
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    // The offset counts skipped line breaks too, so it is a position in the raw text.
    auto illegal = [&] { return Errorf("illegal base64 data at input byte %d", i); };
    if (c == '=') {
      // '=' may only fill the third or fourth place of a quartet, so "Z===" fails here.
      if (symbols % 4 < 2) return illegal();
      ++padding;
      ++symbols;
      if (padding > 2) return illegal();
      continue;
    }
    int v = alphabetIndex(c);
    // A data symbol after any '=' is refused, so "Zg==Zg==" fails: padding may only end the text.
    if (v < 0 || padding > 0) return illegal();
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    ++have;
    ++symbols;
    if (have == 4) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
      have = 0;
    }
  }
  if (symbols % 4 != 0) return Errorf("illegal base64 data at input byte %d", text.size());
  // Two symbols and "==" hold 12 bits, one byte plus 4 bits that must be zero: "Zg==" gives acc
  // 0x660 and the byte 0x66, while "Zh==" leaves 1 in those bits and is refused.
  if (have == 2 && padding == 2) {
    if (acc & 0xF) return Errorf("illegal base64 data at input byte %d", text.size() - 3);
    out.push_back(static_cast<char>(acc >> 4));
  } else if (have == 3 && padding == 1) {
    // Three symbols and "=" hold 18 bits: two bytes plus 2 bits that must be zero.
    if (acc & 0x3) return Errorf("illegal base64 data at input byte %d", text.size() - 2);
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  } else if (have != 0 || padding != 0) {
    return Errorf("illegal base64 data at input byte %d", text.size());
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes forms one 24-bit value, read out as four 6-bit indexes from
  // shift 18 down.
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                      std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One leftover byte gives two symbols and "==", two give three symbols and "="; "f" (0x66) gives
  // "Zg==".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool ScalarCanonical(std::string_view signature) {
  if (signature.size() != 64) return false;
  // Compares S with L from the most significant byte (index 31) down; the first byte that differs
  // decides.
  for (int i = 31; i >= 0; --i) {
    auto s = static_cast<std::uint8_t>(signature[32 + i]);
    if (s != kOrder[i]) return s < kOrder[i];
  }
  return false;  // S == L
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != 32 || !ScalarCanonical(signature)) return false;
  initGcrypt();
  Sexp key, sig, data;
  // R is the signature's first 32 bytes and S its last 32.
  if (gcry_sexp_build(&key.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data()) ||
      gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) ||
      gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data())) {
    // A failure to build any S-expression counts as a bad signature.
    return false;
  }
  return gcry_pk_verify(sig.s, data.s, key.s) == 0;
}

}  // namespace lumvik::selfupdate
