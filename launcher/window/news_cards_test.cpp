/*
 * Exercises the news cards end to end. Each test writes a scratch content file, loads it under
 * several language codes and checks the merged fields, the range and order of the numbered
 * sections, the title and link rules, the file encodings accepted and the built-in guide cards.
 * LinkRules also calls SanitizeNewsUrl directly over a table of edge cases.
 */
#include "launcher/window/news_cards.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "launcher/window/testing/scratch_file.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

using testing::ScratchFile;
using testing::Utf16Bytes;

// Reduces cards to their titles in order, so a whole result can be compared as one list.
std::vector<std::wstring> TitlesOf(const std::vector<NewsItem>& cards) {
  std::vector<std::wstring> titles;
  for (const auto& card : cards) titles.push_back(card.title);
  return titles;
}

TEST(NewsCards, LanguageSectionsOverrideKeyByKey) {
  ScratchFile file(L"news-merge",
                   "[news2]\ntitle=A\nsummary=s\ndate=2026-01-02\nimage=banner.png\n"
                   "[NEWS2.PT]\ntitle=B\n"
                   "[news2.en-US]\nsummary=t\n"
                   "[news2.es]\ndate=2 de enero\n");
  // With "en", the test expects the "en-US" section to apply and the upper-case "NEWS2.PT" to
  // match as the Portuguese section. The date and image come from the bare section, and the url
  // stays empty because none is given.
  const auto en = LoadNews(file.path(), L"en");
  ASSERT_EQ(en.size(), 1u);
  EXPECT_EQ(en[0].title, L"B");  // only the Portuguese section gives a title
  EXPECT_EQ(en[0].summary, L"t");
  EXPECT_EQ(en[0].date, L"2026-01-02");
  EXPECT_EQ(en[0].image, L"banner.png");
  EXPECT_EQ(en[0].url, L"");

  // A regional code such as "es_MX" is expected to read the ".es" section, which overrides only
  // the date.
  const auto es = LoadNews(file.path(), L"es_MX");
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].title, L"B");
  EXPECT_EQ(es[0].summary, L"s");
  EXPECT_EQ(es[0].date, L"2 de enero");

  // Under "pt", the summary comes back from the bare section because only the ".pt" section
  // applies.
  const auto pt = LoadNews(file.path(), L"pt");
  ASSERT_EQ(pt.size(), 1u);
  EXPECT_EQ(pt[0].title, L"B");
  EXPECT_EQ(pt[0].summary, L"s");
  EXPECT_EQ(LoadNews(file.path(), L"fr")[0].date, L"2026-01-02");  // unknown codes read Portuguese
}

// Sections are written from 100 down to 0, skipping 50, so the result must follow LoadNews's
// numeric loop rather than file order. Sections 1 to 99 minus 50 give 98 cards, so index 48 is N49
// and index 49 is N51.
TEST(NewsCards, OnlyNewsOneToNinetyNineInOrder) {
  std::string content;
  for (int n = 100; n >= 0; --n) {
    if (n == 50) continue;  // a gap
    content += "[news" + std::to_string(n) + "]\ntitle=N" + std::to_string(n) + "\n";
  }
  // "news05" is not "news5" to the loop, and "news7.x" matches only the language "x", so neither
  // may appear.
  content += "[news05]\ntitle=padded\n[news7.x]\ntitle=other language\n";
  ScratchFile file(L"news-range", content);
  const auto cards = LoadNews(file.path(), L"en");
  ASSERT_EQ(cards.size(), 98u);
  EXPECT_EQ(cards.front().title, L"N1");
  EXPECT_EQ(cards[48].title, L"N49");
  EXPECT_EQ(cards[49].title, L"N51");
  EXPECT_EQ(cards.back().title, L"N99");
  for (const auto& card : cards) {
    EXPECT_NE(card.title, L"N0");
    EXPECT_NE(card.title, L"N100");
    EXPECT_NE(card.title, L"padded");
    EXPECT_NE(card.title, L"other language");
  }
}

// The quoted three blanks survive as a non-empty title. The empty title, the missing title and the
// quoted empty string are all dropped, and "Fifth" loses its quotes.
TEST(NewsCards, ItemsWithoutTitleAreDroppedQuotedBlanksKept) {
  ScratchFile file(L"news-titles",
                   "[news1]\ntitle=\"   \"\nsummary=blank title\n"
                   "[news2]\ntitle=\nsummary=empty title\n"
                   "[news3]\nsummary=no title\n"
                   "[news4]\ntitle=\"\"\n"
                   "[news5]\ntitle=\"Fifth\"\n"
                   "[news6.en]\ntitle=English only\n");
  EXPECT_EQ(TitlesOf(LoadNews(file.path(), L"en")), (std::vector<std::wstring>{L"   ", L"Fifth", L"English only"}));
  // Without an English section, news6 has no title under Portuguese and is dropped.
  EXPECT_EQ(TitlesOf(LoadNews(file.path(), L"pt")), (std::vector<std::wstring>{L"   ", L"Fifth"}));
}

// A rejected link empties only the url field, so all seven cards remain. Only the upper-case https
// link survives.
TEST(NewsCards, UnsafeLinksAreEmptiedAndTheirCardsStay) {
  ScratchFile file(L"news-links",
                   "[news1]\ntitle=caps\nurl=HTTPS://Example.org/News\n"
                   "[news2]\ntitle=http\nurl=http://example.org/\n"
                   "[news3]\ntitle=userinfo\nurl=https://user@example.org/\n"
                   "[news4]\ntitle=bare\nurl=https://\n"
                   "[news5]\ntitle=blank\nurl=\"https://example.org/a b\"\n"
                   "[news6]\ntitle=backslash\nurl=https://example.org\\x\n"
                   "[news7]\ntitle=script\nurl=javascript:alert(1)\n");
  const auto cards = LoadNews(file.path(), L"pt");
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[0].url, L"HTTPS://Example.org/News");
  // Cards 1 to 6 each hold one rejected link, and the failure message names the card by its title.
  for (std::size_t i = 1; i < cards.size(); ++i) EXPECT_EQ(cards[i].url, L"") << WideToUtf8(cards[i].title);
}

TEST(NewsCards, LinkRules) {
  struct Case {
    std::wstring url;
    bool kept;
  };
  const Case cases[] = {
      {L"https://a", true},
      {L"https://example.org/path?q=\u00e9#frag", true},
      {L"hTTpS://example.org", true},
      {L"https://example.org/\x7f", true},  // DEL and characters above 127 pass
      {L"https://a.b/@user", true},         // "@" after the authority is allowed
      {L"https://", false},
      {L"https:/a", false},
      {L"https:///path", false},
      {L"https://?q", false},
      {L"https://#f", false},
      {L"https://user:pw@example.org", false},
      {L"https://a.b?x@y", true},
      {L"http://example.org", false},
      {L" https://example.org", false},
      {L"https://exa\tmple.org", false},
      {L"https://example.org/\"x", false},
      {L"https://example.org/\\x", false},
      {std::wstring(L"https://a\0b", 11), false},
      {L"https://a/" + std::wstring(4086, L'p'), true},  // 4,096 characters
      {L"https://a/" + std::wstring(4087, L'p'), false},
      {L"", false},
  };
  for (const auto& c : cases) {
    // A kept link must come back unchanged and a rejected one empty. Only the first 40 characters
    // are printed on failure.
    EXPECT_EQ(SanitizeNewsUrl(c.url), c.kept ? c.url : L"") << WideToUtf8(c.url.substr(0, 40));
  }
}

TEST(NewsCards, EncodingsAndUnreadableFiles) {
  const std::wstring content = L"[news1.es]\r\ntitle=Noticia \u00fanica\r\n[news1]\r\ntitle=Not\u00edcia\r\n";
  // The content is written through Utf16Bytes with true, the form the test later names bigEndian,
  // and uses CRLF line ends. The ".es" section comes before the bare one but still overrides it.
  ScratchFile file(L"news-encodings", Utf16Bytes(content, true));
  EXPECT_EQ(TitlesOf(LoadNews(file.path(), L"es")), std::vector<std::wstring>{L"Noticia \u00fanica"});
  EXPECT_EQ(TitlesOf(LoadNews(file.path(), L"en")), std::vector<std::wstring>{L"Not\u00edcia"});

  const std::string bigEndian = Utf16Bytes(content, true);
  // Dropping the last byte leaves an odd-length UTF-16 file, which must yield no cards at all.
  ASSERT_TRUE(file.Write(bigEndian.substr(0, bigEndian.size() - 1)));
  EXPECT_TRUE(LoadNews(file.path(), L"es").empty());

  ASSERT_TRUE(file.Write(Utf16Bytes(content, false)));
  EXPECT_EQ(TitlesOf(LoadNews(file.path(), L"pt")), std::vector<std::wstring>{L"Not\u00edcia"});

  ASSERT_TRUE(file.Write("\xEF\xBB\xBF[news1]\ntitle=Not\xC3\xAD" "cia\n"));
  EXPECT_EQ(TitlesOf(LoadNews(file.path(), L"pt")), std::vector<std::wstring>{L"Not\u00edcia"});

  // A lone 0xED byte is not valid UTF-8, and the file is expected to be rejected whole rather than
  // read as ANSI.
  ASSERT_TRUE(file.Write("[news1]\ntitle=Not\xED" "cia\n"));  // ANSI, not UTF-8
  EXPECT_TRUE(LoadNews(file.path(), L"pt").empty());
  // A file holding only a UTF-8 byte-order mark, or only a UTF-16 one, yields no cards, just like
  // a missing path.
  ASSERT_TRUE(file.Write("\xEF\xBB\xBF"));
  EXPECT_TRUE(LoadNews(file.path(), L"pt").empty());
  ASSERT_TRUE(file.Write("\xFF\xFE"));
  EXPECT_TRUE(LoadNews(file.path(), L"pt").empty());
  EXPECT_TRUE(LoadNews(L"C:\\lumvik-no-such-folder\\content.ini", L"pt").empty());
}

TEST(NewsCards, GuidesInEachLanguage) {
  for (const wchar_t* language : {L"pt", L"en", L"es"}) {
    const auto cards = BuiltInGuides(language);
    ASSERT_EQ(cards.size(), 3u);
    const wchar_t* const titles[] = {L"guideNativeTitle", L"guideArchitectureTitle", L"guideDeltaTitle"};
    const wchar_t* const summaries[] = {L"guideNativeSummary", L"guideArchitectureSummary", L"guideDeltaSummary"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(cards[i].title, LookupText(language, titles[i]));
      EXPECT_EQ(cards[i].summary, LookupText(language, summaries[i]));
      EXPECT_EQ(cards[i].date, LookupText(language, L"guides"));
      EXPECT_EQ(cards[i].url, L"");
      EXPECT_EQ(cards[i].image, L"");
    }
  }
  // A mixed-case regional code is expected to pick English text.
  const auto en = BuiltInGuides(L"EN-us");
  EXPECT_EQ(en[1].title, L"Choose x86 or x64");
  EXPECT_EQ(en[0].date, L"Launcher guide");
  EXPECT_EQ(BuiltInGuides(L"es")[2].title, L"Actualizaciones diferenciales");
  // An empty code falls back to the Portuguese text.
  EXPECT_EQ(BuiltInGuides(L"")[0].title, L"Seu jogo, em um s\u00f3 lugar");
}

}  // namespace
}  // namespace lumvik::launcher
