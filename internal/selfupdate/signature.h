// Standard base64 and pure Ed25519 verification (RFC 8032) for the launcher catalog.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik::selfupdate {

// Standard base64 with padding; line breaks are skipped, anything else outside the alphabet
// (or a bad length or padding) is "illegal base64 data at input byte N".
Result<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// True when S (the signature's second half, little-endian) is below the group order L, as
// RFC 8032 requires; libgcrypt alone also takes S + L.
bool ScalarCanonical(std::string_view signature);

// Pure Ed25519 (no pre-hash, no context): a 32-byte key, a 64-byte signature with S < L.
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace lumvik::selfupdate
