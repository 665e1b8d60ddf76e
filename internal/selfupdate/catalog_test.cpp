/*
 * Table tests for the version rule, catalog validation, envelope verification, and the file
 * hashing and reading helpers. The validation and verification tables start each row from a good
 * catalog or envelope and break one thing. The expected error text is checked exactly, except for
 * rows marked "json:", which check only the JSON reader's prefix. File tests write into scratch
 * folders, then compare Hash, Match, Read, Copy and HashAhead against digests of the same bytes in
 * memory.
 */
#include "internal/selfupdate/catalog.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/sha256.h"
#include "common/winpath.h"
#include "internal/selfupdate/hash_ahead.h"
#include "internal/selfupdate/signature.h"
#include "internal/selfupdate/test_support.h"
#include "internal/selfupdate/transaction.h"

namespace lumvik::selfupdate {
namespace {

using namespace testing;

// Each row is one text with the exact error Parts must give, or nullptr when it must parse.
TEST(Versions, PartsTable) {
  struct Row {
    const char* text;
    const char* error;  // nullptr: valid
  } rows[] = {
      {"1.2.3.4", nullptr},
      {"0.3.0.10", nullptr},
      {"999999999.0.0.999999999", nullptr},
      {"01.002.0003.00004", nullptr},
      {"1.2.3", "version requires 4 numbers"},
      {"1.2.3.4.5", "version requires 4 numbers"},
      {"", "version requires 4 numbers"},
      {"1..3.4", "invalid version"},
      {"1.2.3.x", "invalid version"},
      {"+1.2.3.4", "invalid version"},
      {"1.2.3.4294967296", "invalid version"},  // ten digits
      {"1.2.3.0000000001", "invalid version"},  // ten digits, even with leading zeros
      {"1.2.3.\xd9\xa3", "invalid version"},     // a non-ASCII digit
      {"1.2.3. 4", "invalid version"},
  };
  for (const Row& r : rows) {
    Result<VersionParts> p = Parts(r.text);
    if (r.error) {
      ASSERT_FALSE(p.ok()) << r.text;
      EXPECT_EQ(p.error().Text(), r.error) << r.text;
    } else {
      EXPECT_TRUE(p.ok()) << r.text << ": " << p.error().Text();
    }
  }
  // Leading zeros are dropped in the values: "01" becomes 1.
  EXPECT_EQ((*Parts("999999999.01.0.7")), (VersionParts{999999999, 1, 0, 7}));
}

// Rows cover numeric, not textual, order, leading zeros, and an invalid side giving 0.
TEST(Versions, CompareTable) {
  struct Row {
    const char* a;
    const char* b;
    int want;
  } rows[] = {
      {"0.3.0.10", "0.3.0.9", 1}, {"0.3.0.9", "0.3.0.10", -1}, {"1.0.0.0", "01.00.0.0", 0},
      {"1.0.0.0", "nope", 0},     {"nope", "1.0.0.0", 0},      {"2.0.0.0", "1.999999999.9.9", 1},
      {"0.0.0.1", "0.0.1.0", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(Compare(r.a, r.b), r.want) << r.a << " vs " << r.b;
}

TEST(Catalog, HashValidAndAllowed) {
  EXPECT_TRUE(hashValid(std::string(64, 'f')));
  EXPECT_FALSE(hashValid(std::string(64, 'F')));
  EXPECT_FALSE(hashValid(std::string(63, 'a')));
  EXPECT_FALSE(hashValid(std::string(64, 'g')));
  EXPECT_EQ(allowedFiles().size(), 14u);
  EXPECT_TRUE(Allowed("vcruntime140_threads.dll"));
  EXPECT_FALSE(Allowed("lumvikgrlauncher.exe"));
  EXPECT_FALSE(Allowed("LumvikGRLauncherRecovery.exe"));
}

// GoodCatalogJson must decode cleanly; a failure shows up as a failed expectation in the calling
// test.
Catalog goodCatalog() {
  Catalog c;
  EXPECT_FALSE(Decode(GoodCatalogJson(), &c));
  return c;
}

// Each row changes a fresh good catalog, which holds four files, and expects Validate's exact
// text; "" means no error.
TEST(Catalog, ValidateOneRowPerRule) {
  const std::string h(64, 'a');
  auto dll = [&](const char* name, std::int64_t size = 10) { return File{name, size, h}; };
  struct Row {
    const char* what;
    std::function<void(Catalog&)> change;
    const char* error;
  } rows[] = {
      {"valid", [](Catalog&) {}, ""},
      {"schema 2", [](Catalog& c) { c.Schema = 2; }, "invalid catalog"},
      {"size 0", [](Catalog& c) { c.Size = 0; }, "invalid catalog"},
      {"size over 256 MiB", [](Catalog& c) { c.Size = kMaxFileSize + 1; }, "invalid catalog"},
      {"upper-case digest", [](Catalog& c) { c.SHA256 = std::string(64, 'A'); }, "invalid catalog"},
      {"bad version", [](Catalog& c) { c.Version = "1.2.3"; }, "version requires 4 numbers"},
      {"bad minimum", [](Catalog& c) { c.Minimum = "1.x.3.4"; }, "invalid version"},
      {"minimum above version", [](Catalog& c) { c.Minimum = "0.3.0.12"; }, "minimum exceeds version"},
      {"plain http", [](Catalog& c) { c.URL = "http://localhost/lumvikupdates/launcher/s.exe"; }, "untrusted URL"},
      {"3 files", [](Catalog& c) { c.Files.pop_back(); }, "invalid file count"},
      {"15 files",
       [&](Catalog& c) {
         // Four plus eleven makes fifteen files, one over the allowed list's length. The count
         // check fails before the duplicate names are seen.
         for (int i = 0; i < 11; ++i) c.Files.push_back(dll("msvcp140.dll"));
       },
       "invalid file count"},
      {"duplicate", [&](Catalog& c) { c.Files.push_back(dll("LumvikGRLauncher.exe")); }, "invalid payload file"},
      {"other letter case", [&](Catalog& c) { c.Files.push_back(dll("MSVCP140.dll")); }, "invalid payload file"},
      {"recovery program", [&](Catalog& c) { c.Files.push_back(dll("LumvikGRLauncherRecovery.exe")); },
       "invalid payload file"},
      {"size 0 file", [&](Catalog& c) { c.Files.push_back(dll("msvcp140.dll", 0)); }, "invalid payload file"},
      {"file digest", [&](Catalog& c) { c.Files[1].SHA256 = "abc"; }, "invalid payload file"},
      {"payload too large",
       [&](Catalog& c) {
         // Every file stays at the 256 MiB per-file cap, but four of them already pass the 512 MiB
         // total; the extra small file keeps its own rules satisfied.
         for (auto& f : c.Files) f.Size = kMaxFileSize;
         c.Files.push_back(dll("msvcp140.dll", 1));
       },
       "payload too large"},
      {"missing tool", [&](Catalog& c) { c.Files[2] = dll("msvcp140.dll"); }, "missing component LumvikPckTool.exe"},
      {"two rules broken: first wins",
       [&](Catalog& c) {
         // Both the minimum and the file count are broken; the minimum check comes first in
         // Validate.
         c.Minimum = "9.9.9.9";
         c.Files.pop_back();
       },
       "minimum exceeds version"},
  };
  for (const Row& r : rows) {
    Catalog c = goodCatalog();
    r.change(c);
    EXPECT_EQ(Validate(c).Text(), r.error) << r.what;
  }
}

// Signs the good catalog with the test key pair and runs VerifyWith over changed envelopes, keys
// and payloads.
TEST(Catalog, VerifyWithTable) {
  const std::string secret = TestSecretKey(), key = TestPublicKey();
  const std::string payload = GoodCatalogJson();
  const std::string sig = Sign(secret, key, payload);
  const std::string good = MakeEnvelope(payload, sig);

  std::string flipped = payload;
  // Changes the last digit of the version, so the old signature no longer covers the payload.
  flipped[flipped.find("0.3.0.11") + 7] = '2';
  std::string sPlusL = sig;  // S + L: the same point, a non-canonical scalar
  {
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0x10};
    // Adds the table to signature bytes 32 through 63 as a little-endian number, carrying byte to
    // byte; a carry out of the last byte is dropped.
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
      unsigned v = static_cast<unsigned char>(sPlusL[32 + i]) + order[i] + carry;
      sPlusL[32 + i] = static_cast<char>(v & 0xff);
      carry = v >> 8;
    }
  }
  // A second key pair whose valid signature must not pass under the test key.
  const std::string otherSecret = FromHex("4cc0bbe6d2fb48242cf0f6ae9e468999c0b87fd57e9eccb90b6ea340e32da108");
  const std::string otherKey = FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  // Exactly kEnvelopeLimit bytes: the size check lets it through, and the strict decoder accepts
  // trailing blanks.
  std::string padded = good + std::string(kEnvelopeLimit - good.size(), ' ');
  std::string extraMember = good;
  // Inserts an unknown member right after the opening brace; the reader refuses it.
  extraMember.insert(1, "\"note\":\"x\",");

  struct Row {
    const char* what;
    std::string envelope;
    std::string key;
    const char* error;  // "" valid; "json:" any JSON reader error
  } rows[] = {
      {"valid", good, key, ""},
      {"131,072 bytes with trailing blanks", padded, key, ""},
      {"131,073 bytes", padded + " ", key, "invalid envelope"},
      {"31-byte key", good, key.substr(1), "invalid envelope"},
      {"trailing white space", good + " \r\n\t", key, ""},
      {"trailing JSON", good + "{}", key, "trailing JSON"},
      {"trailing text", good + "x", key, "trailing JSON"},
      {"extra member", extraMember, key, "json:"},
      {"not JSON", "payload", key, "json:"},
      {"payload changed by one byte", MakeEnvelope(flipped, sig), key, "signature verification failed"},
      {"63-byte signature", MakeEnvelope(payload, sig.substr(0, 63)), key, "signature verification failed"},
      {"S + L", MakeEnvelope(payload, sPlusL), key, "signature verification failed"},
      {"another key's valid signature", MakeEnvelope(payload, Sign(otherSecret, otherKey, payload)), key,
       "signature verification failed"},
      {"signed but invalid", MakeEnvelope("{\"schema\":2}", Sign(secret, key, "{\"schema\":2}")), key, "invalid catalog"},
      {"signed payload with an extra member",
       MakeEnvelope("{\"schema\":1,\"extra\":1}", Sign(secret, key, "{\"schema\":1,\"extra\":1}")), key, "json:"},
  };
  for (const Row& r : rows) {
    Catalog c;
    Error e = VerifyWith(r.envelope, r.key, &c);
    std::string want = r.error;
    // rfind at position 0 returns 0 only when the text starts with "json:".
    if (want == "json:") {
      EXPECT_EQ(e.Text().rfind("json:", 0), 0u) << r.what << ": " << e.Text();
    } else {
      EXPECT_EQ(e.Text(), want) << r.what;
    }
    // Every accepted row must also have decoded the catalog's version into c.
    if (want.empty()) {
      EXPECT_EQ(c.Version, "0.3.0.11") << r.what;
    }
  }
  // the embedded key is the build's (the test key pair here), never RFC's vector
  Result<std::string> embedded = PublicKey();
  ASSERT_TRUE(embedded.ok());
  EXPECT_EQ(embedded->size(), 32u);
  Catalog c;
  // The good envelope is signed with the test secret, and the embedded key does not match it, so
  // Verify must fail.
  EXPECT_EQ(Verify(good, &c).Text(), "signature verification failed");
  // White space and line breaks around the base64 are trimmed.
  EXPECT_EQ(PublicKeyFrom(" \n" + EncodeBase64(key) + "\n").value(), key);
  // Thirty-one bytes decode but fail the length rule; non-base64 text fails the same way.
  EXPECT_EQ(PublicKeyFrom(EncodeBase64(key.substr(1))).error().Text(), "invalid embedded public key");
  EXPECT_EQ(PublicKeyFrom("!!").error().Text(), "invalid embedded public key");
}

// A 300,000-byte file checks the name, size and digest from Hash, then Match's size and digest
// comparisons.
TEST(Catalog, HashMatchRead) {
  const ScratchFolder dirScratch("selfupdate-hash");
  const std::string& dir = dirScratch.path();
  std::string path = winpath::Join(dir, "LumvikPckTool.exe");
  std::string content(300000, 'x');
  WriteFileBytes(path, content);
  HashResult h = Hash(path);
  ASSERT_FALSE(h.error) << h.error.Text();
  EXPECT_EQ(h.file.Name, "LumvikPckTool.exe");
  EXPECT_EQ(h.file.Size, 300000);
  EXPECT_EQ(h.file.SHA256, Sha256Hex(content));
  // A different name still matches, because only size and digest are compared.
  EXPECT_FALSE(Match(path, File{"x.exe", 300000, Sha256Hex(content)}));
  std::string other = content;
  other[5] = 'y';
  EXPECT_EQ(Match(path, File{"record.exe", 300000, Sha256Hex(other)}).Text(), "integrity mismatch: record.exe");
  EXPECT_EQ(Match(path, File{"record.exe", 299999, Sha256Hex(content)}).Text(), "integrity mismatch: record.exe");
  // A folder opens, since folders may be opened, but Hash refuses it.
  EXPECT_EQ(Hash(dir).error.Text(), "not a regular file");

  std::string small = winpath::Join(dir, "marker");
  WriteFileBytes(small, std::string(256, 'm'));
  // Exactly at the limit succeeds; one byte more fails.
  EXPECT_EQ(Read(small, 256).value(), std::string(256, 'm'));
  WriteFileBytes(small, std::string(257, 'm'));
  EXPECT_EQ(Read(small, 256).error().Text(), "file too large");
  // A missing file keeps its not-found kind, not a generic read error.
  EXPECT_TRUE(Read(winpath::Join(dir, "missing"), 256).error().IsNotFound());
}

// Reads and copies share one buffer per thread: a file of several buffers, then a short one,
// then the long one again, each hashed and copied whole with nothing left over from the last.
TEST(Catalog, HashAndCopyReuseTheBufferCleanly) {
  const ScratchFolder dirScratch("selfupdate-buffer");
  const std::string& dir = dirScratch.path();
  std::string big;
  // Builds a little over 5 × 2^19 = 2,621,440 bytes, so reads take several full buffers plus a
  // partial tail.
  for (std::size_t i = 0; big.size() < (5u << 19) + 7; ++i) big += std::to_string(i * 7919) + ",";
  std::string shortText = "short";
  int round = 0;
  // Long, then short, then long again, so the short file is handled after the buffer was filled by
  // the long one.
  for (const std::string* content : {&big, &shortText, &big}) {
    std::string source = winpath::Join(dir, "source-" + std::to_string(round));
    std::string target = winpath::Join(dir, "copies\\target-" + std::to_string(round++));
    WriteFileBytes(source, *content);
    HashResult h = Hash(source);
    ASSERT_FALSE(h.error) << h.error.Text();
    EXPECT_EQ(h.file.Size, static_cast<std::int64_t>(content->size()));
    EXPECT_EQ(h.file.SHA256, Sha256Hex(*content));
    ASSERT_FALSE(Copy(source, target));
    EXPECT_EQ(ReadFileBytes(target), *content);
  }
}

// Queues four files and a missing one, then takes the results out of order; each result must carry
// its own name and digest.
TEST(Catalog, HashAheadGivesEachTicketItsOwnFile) {
  const ScratchFolder dirScratch("selfupdate-ahead");
  const std::string& dir = dirScratch.path();
  // Sizes of 1.5 MiB, one byte, zero and 70,000 bytes; the empty file hashes without error.
  std::vector<std::string> contents = {std::string(3u << 19, 'a'), "b", "", std::string(70000, 'c')};
  HashAhead ahead;
  std::vector<std::size_t> tickets;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    std::string path = winpath::Join(dir, "file-" + std::to_string(i));
    WriteFileBytes(path, contents[i]);
    tickets.push_back(ahead.Queue(path));
  }
  std::size_t missing = ahead.Queue(winpath::Join(dir, "missing"));
  ahead.Queue(winpath::Join(dir, "file-0"));  // never taken: the end must not wait for it
  EXPECT_TRUE(ahead.Take(missing).error.IsNotFound());
  // Taken in a different order from the queue, so a mix-up between tickets would show.
  for (std::size_t i : {3u, 0u, 2u, 1u}) {
    HashResult h = ahead.Take(tickets[i]);
    ASSERT_FALSE(h.error) << h.error.Text();
    EXPECT_EQ(h.file.Name, "file-" + std::to_string(i));
    EXPECT_EQ(h.file.SHA256, Sha256Hex(contents[i]));
  }
}

}  // namespace
}  // namespace lumvik::selfupdate
