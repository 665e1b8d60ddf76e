/*
 * Tests the journal's byte format, its check rules, strict decoding, the token and marker texts
 * and the cache key. Most tests build one sample journal, change one thing and compare the result
 * with fixed expected bytes or messages. The golden test also runs the launcher's own token check
 * on the encoded bytes.
 */
#include "internal/selfupdate/journal.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "internal/selfupdate/transaction.h"
#include "launcher/core/launcher_startup.h"

namespace lumvik::selfupdate {
namespace {

const std::string kHashA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const std::string kHashB = "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d";
// kToken is the 16 bytes 0 to 15 written as lower-case hexadecimal.
const std::string kToken = "000102030405060708090a0b0c0d0e0f";

// The sample sits on the size limits: a new file of 1 byte, an old file of 0 bytes and a new file
// of 268435456 bytes, 256 MiB. The second entry has no old file.
Journal sample(std::string_view phase) {
  Journal j;
  j.Phase = std::string(phase);
  j.Version = "0.3.0.11";
  j.Hash = kHashA;
  j.Token = kToken;
  Entry launcher;
  launcher.New = File{"LumvikGRLauncher.exe", 1, kHashA};
  launcher.Old = OptionalFile{true, File{"LumvikGRLauncher.exe", 0, kHashB}};
  Entry added;
  added.New = File{"msvcp140.dll", 268435456, kHashB};
  j.Entries = {launcher, added};
  return j;
}

// These bytes are what the launcher searches at start-up: a change here breaks every hand-off.
TEST(JournalBytes, GoldenTestingJournal) {
  Result<std::string> bytes = EncodeJournal(sample(kPhaseTesting));
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  // Members appear in declaration order, and the second entry has no "old" key at all.
  EXPECT_EQ(*bytes,
            "{\"schema\":1,\"phase\":\"testing\",\"version\":\"0.3.0.11\",\"hash\":\"" + kHashA +
                "\",\"token\":\"" + kToken + "\",\"entries\":[{\"new\":{\"name\":\"LumvikGRLauncher.exe\","
                "\"size\":1,\"sha256\":\"" + kHashA + "\"},\"old\":{\"name\":\"LumvikGRLauncher.exe\",\"size\":0,"
                "\"sha256\":\"" + kHashB + "\"}},{\"new\":{\"name\":\"msvcp140.dll\",\"size\":268435456,"
                "\"sha256\":\"" + kHashB + "\"}}]}");
  // The launcher's own token check takes these bytes; any other phase or token it refuses.
  EXPECT_TRUE(launcher::JournalConfirmsToken(*bytes, Utf8ToWide(kToken)));
  // This token differs only in its last digit.
  EXPECT_FALSE(launcher::JournalConfirmsToken(*bytes, L"000102030405060708090a0b0c0d0e0e"));
  // Every phase but testing must fail the launcher's check, even with the right token.
  for (std::string_view phase : {kPhasePrepared, kPhaseApplying, kPhaseCommitted, kPhaseRollingBack,
                                 kPhaseRolledBack}) {
    Result<std::string> other = EncodeJournal(sample(phase));
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(launcher::JournalConfirmsToken(*other, Utf8ToWide(kToken))) << phase;
  }
}

TEST(JournalBytes, TextsEscapeMarkupCharacters) {
  Journal j = sample(kPhasePrepared);
  j.Version = "a<b>&c";
  Result<std::string> bytes = EncodeJournal(j);
  ASSERT_TRUE(bytes.ok());
  EXPECT_NE(bytes->find("\"version\":\"a\\u003cb\\u003e\\u0026c\""), std::string::npos) << *bytes;
}

TEST(JournalBytes, RoundTripKeepsAbsentOldApart) {
  Result<std::string> bytes = EncodeJournal(sample(kPhaseRollingBack));
  ASSERT_TRUE(bytes.ok());
  Journal back;
  // An empty Error means success, so ASSERT_FALSE here requires the decode to succeed.
  ASSERT_FALSE(DecodeJournal(*bytes, &back));
  ASSERT_EQ(back.Entries.size(), 2u);
  EXPECT_TRUE(back.Entries[0].Old.present);
  EXPECT_EQ(back.Entries[0].Old.file.SHA256, kHashB);
  EXPECT_FALSE(back.Entries[1].Old.present);
  EXPECT_EQ(back.Phase, "rollingback");
  // Re-encoding the decoded journal must give the same bytes.
  EXPECT_EQ(*EncodeJournal(back), *bytes);
}

TEST(JournalRules, EachRuleRefusesWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(Journal&)> change;
    const char* message;
  };
  const std::vector<std::string>& allowed = allowedFiles();
  std::vector<Case> cases = {
      {"schema 2", [](Journal& j) { j.Schema = 2; }, "invalid recovery journal"},
      {"no entries", [](Journal& j) { j.Entries.clear(); }, "invalid recovery journal"},
      {"15 entries", [&](Journal& j) {
         j.Entries.clear();
         for (std::size_t i = 0; i < 15; ++i) {
           j.Entries.push_back(Entry{File{allowed[i % allowed.size()], 1, kHashA}, {}});
         }
       }, "invalid recovery journal"},
      {"upper-case hash", [](Journal& j) { j.Hash[0] = 'C'; }, "invalid recovery journal"},
      {"31-character token", [](Journal& j) { j.Token.pop_back(); }, "invalid recovery journal"},
      {"phase outside the six", [](Journal& j) { j.Phase = "done"; }, "invalid recovery phase"},
      {"name not allowed", [](Journal& j) { j.Entries[1].New.Name = "LumvikGRLauncherRecovery.exe"; },
       "unsafe journal entry"},
      {"name twice", [](Journal& j) { j.Entries[1].New.Name = "LumvikGRLauncher.exe"; }, "unsafe journal entry"},
      {"empty new file", [](Journal& j) { j.Entries[1].New.Size = 0; }, "unsafe journal entry"},
      {"new file past 256 MiB", [](Journal& j) { j.Entries[1].New.Size = 268435457; }, "unsafe journal entry"},
      {"old of another name", [](Journal& j) { j.Entries[0].Old.file.Name = "msvcp140.dll"; }, "unsafe backup entry"},
      {"old hash short", [](Journal& j) { j.Entries[0].Old.file.SHA256.pop_back(); }, "unsafe backup entry"},
      {"old size negative", [](Journal& j) { j.Entries[0].Old.file.Size = -1; }, "unsafe backup entry"},
      {"old file past 256 MiB", [](Journal& j) { j.Entries[0].Old.file.Size = 268435457; }, "unsafe backup entry"},
  };
  // Each case starts from a fresh sample, so only the one changed rule can fail.
  for (const Case& c : cases) {
    Journal j = sample(kPhaseTesting);
    c.change(j);
    Error e = CheckJournal(j);
    EXPECT_EQ(e ? e.Text() : "<ok>", c.message) << c.what;
  }
  Journal j = sample(kPhaseTesting);
  // Index 5 keeps the length at 32, so the hexadecimal check is what refuses it.
  j.Token[5] = 'g';
  Error e = CheckJournal(j);
  EXPECT_TRUE(e && e.Text().find("token") != std::string::npos) << (e ? e.Text() : "<ok>");
  // A token in upper-case digits decodes as hexadecimal: only the launcher refuses it.
  j.Token = "000102030405060708090A0B0C0D0E0F";
  EXPECT_FALSE(CheckJournal(j));
}

TEST(JournalRules, DecodeIsStrict) {
  std::string good = *EncodeJournal(sample(kPhaseTesting));
  Journal j;
  EXPECT_FALSE(DecodeJournal(good, &j));
  // Trailing bytes, an unknown member and empty input must each be refused.
  EXPECT_TRUE(DecodeJournal(good + "{}", &j));
  std::string extra = good;
  extra.insert(1, "\"extra\":1,");
  EXPECT_TRUE(DecodeJournal(extra, &j));
  EXPECT_TRUE(DecodeJournal("", &j));
}

// A journal that ReadJournal would refuse is never saved: a later start could only fail to rescue.
TEST(JournalRules, EncodeRefusesWhatCouldNotBeReadBack) {
  Journal j = sample(kPhasePrepared);
  // 268435457 is one byte past 256 MiB, which CheckJournal refuses for an old file.
  j.Entries[0].Old.file.Size = 268435457;
  Result<std::string> bytes = EncodeJournal(j);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().Text(), "journal would not read back: unsafe backup entry");
}

TEST(JournalToken, SixteenBytesAsLowerCaseHex) {
  std::array<std::uint8_t, 16> bytes{};
  // Bytes 0 to 14 then 0xAF give the expected text ending in lower-case "af".
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i == 15 ? 0xAF : i);
  EXPECT_EQ(TokenText(bytes), "000102030405060708090a0b0c0d0eaf");
  Result<std::string> a = NewToken(), b = NewToken();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two fresh tokens are expected to differ.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(ReadyMarkerText("0.3.0.11", 4242, kToken), "0.3.0.11|4242|" + kToken);
}

// The cache folder's name: a launcher folder written in any letter case or form shares it.
TEST(CacheFolder, KeyGoldenVector) {
  EXPECT_EQ(CacheKey("C:\\Lumvik\\Launcher"), "d411b484428dafc0");
  // Letter case, forward slashes and a trailing separator must not change the key.
  EXPECT_EQ(CacheKey("c:/LUMVIK/launcher/"), "d411b484428dafc0");
  // A name with non-ASCII letters must also give its fixed key.
  EXPECT_EQ(CacheKey("C:\\Jogos\\ÇÃO"), "16af1afccdddaed0");
}

}  // namespace
}  // namespace lumvik::selfupdate
