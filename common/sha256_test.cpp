/*
 * Checks the expected hex digests of the empty input and "abc", that streamed input matches a
 * one-shot hash, that Finish starts over, and which digest text parses.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

namespace lumvik {
namespace {

TEST(Sha256, KnownVectorsAndStreaming) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  std::string big(3 * 1048576 + 7, 'z');
  // 3 MiB is 48 whole 64 KiB slices, so the last Update gets only the 7 bytes left over.
  for (std::size_t i = 0; i < big.size(); i += 65536) h.Update(std::string_view(big).substr(i, 65536));
  EXPECT_EQ(h.FinishHex(), Sha256Hex(big));
  h.Update("abc");
  EXPECT_EQ(h.FinishHex(), Sha256Hex("abc")) << "Finish starts over";
}

TEST(Sha256, DigestTextRules) {
  Sha256Digest d;
  std::string hex = Sha256Hex("abc");
  ASSERT_TRUE(ParseDigest(hex, &d));
  EXPECT_TRUE(DigestEqual(d, Sha256Of("abc")));
  EXPECT_FALSE(DigestEqual(d, Sha256Of("abd")));
  std::string upper = hex;
  // An upper-case digit makes the text invalid.
  upper[0] = 'B';
  EXPECT_FALSE(ParseDigest(upper, &d));
  EXPECT_FALSE(ParseDigest(hex.substr(1), &d));
}

}  // namespace
}  // namespace lumvik
