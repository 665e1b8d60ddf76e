/*
 * Tests the signature and base64 helpers: the verifier against known key, message and signature
 * triples plus altered copies of each, the S-below-L check at its boundary, and base64 decoding of
 * good and bad texts with the encoder's round trip.
 */
#include "internal/selfupdate/signature.h"

#include <gtest/gtest.h>

#include "internal/selfupdate/test_support.h"

namespace lumvik::selfupdate {
namespace {

using testing::FromHex;

TEST(Ed25519, Rfc8032Vectors) {
  struct Vector {
    const char* key;
    const char* message;
    const char* signature;
  } vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
       "f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
       "eb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
       "9716ed28dc027beceea1ec40a"},
  };
  // Each vector must verify, then fail once the message gains a byte, the signature loses its last
  // byte or the key loses its first.
  for (const Vector& v : vectors) {
    std::string key = FromHex(v.key), msg = FromHex(v.message), sig = FromHex(v.signature);
    EXPECT_TRUE(VerifyEd25519(key, msg, sig)) << v.key;
    std::string changed = msg + "x";
    EXPECT_FALSE(VerifyEd25519(key, changed, sig)) << v.key;
    EXPECT_FALSE(VerifyEd25519(key, msg, sig.substr(0, 63))) << v.key;
    EXPECT_FALSE(VerifyEd25519(key.substr(1), msg, sig)) << v.key;
  }
}

TEST(Ed25519, ScalarMustBeBelowTheOrder) {
  std::string sig(64, '\0');
  EXPECT_TRUE(ScalarCanonical(sig));
  // Fifteen zero bytes sit between the low sixteen bytes and the top byte, giving the 32-byte
  // little-endian L of signature.cpp.
  const std::string order = FromHex("edd3f55c1a631258d69cf7a2def9de14" + std::string(30, '0') + "10");
  sig.replace(32, 32, order.substr(0, 32));
  EXPECT_FALSE(ScalarCanonical(sig));  // S == L
  // Lowering the least significant byte by one gives L - 1, which is accepted.
  sig[32] = static_cast<char>(0xec);
  EXPECT_TRUE(ScalarCanonical(sig));   // S == L - 1
  // A top byte above L's makes S too large, whatever the lower bytes hold.
  sig[63] = static_cast<char>(0x11);
  EXPECT_FALSE(ScalarCanonical(sig));
  EXPECT_FALSE(ScalarCanonical(sig.substr(0, 63)));
}

TEST(Base64, StandardWithPadding) {
  struct Row {
    const char* text;
    const char* bytes;  // nullptr: refused
  } rows[] = {
      {"", ""},         {"Zg==", "f"},     {"Zm8=", "fo"},  {"Zm9v", "foo"}, {"Zm9v\r\nYg==", "foob"},
      {"Zg", nullptr},  {"Zg=", nullptr},  {"Z===", nullptr}, {"Zm9v-A==", nullptr}, {"Zh==", nullptr},
      {"Zg==Zg==", nullptr}, {" Zg==", nullptr},
  };
  for (const Row& r : rows) {
    Result<std::string> got = DecodeBase64(r.text);
    if (r.bytes) {
      ASSERT_TRUE(got.ok()) << r.text << ": " << got.error().Text();
      EXPECT_EQ(*got, r.bytes) << r.text;
      // Each accepted text must come back from the encoder unchanged, except the row with a line
      // break, which encodes without it.
      EXPECT_EQ(EncodeBase64(r.bytes), std::string(r.text).find('\r') == std::string::npos ? r.text : "Zm9vYg==");
    } else {
      EXPECT_FALSE(got.ok()) << r.text;
    }
  }
}

}  // namespace
}  // namespace lumvik::selfupdate
