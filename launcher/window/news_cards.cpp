/*
 * Builds the home page's cards and checks their links. LoadNews reads the content file's text,
 * parses it into sections and normalizes the language code, then NewsFromSections turns numbered
 * sections into cards. Along the way each link goes through SanitizeNewsUrl. BuiltInGuides builds
 * its three cards from the text table alone and never touches the file.
 */
#include "launcher/window/news_cards.h"

#include <map>
#include <new>

#include "launcher/window/content_file.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

constexpr std::size_t kMinUrlChars = 9;
constexpr std::size_t kMaxUrlChars = 4096;

std::wstring ValueOf(const std::map<std::wstring, std::wstring>& pairs, const wchar_t* key) {
  auto found = pairs.find(key);
  return found == pairs.end() ? std::wstring() : found->second;
}

std::vector<NewsItem> NewsFromSections(const ContentSections& sections, const std::wstring& language) {
  std::vector<NewsItem> cards;
  for (int n = 1; n <= kMaxNewsNumber; ++n) {
    const std::wstring base = L"news" + std::to_wstring(n);
    std::map<std::wstring, std::wstring> merged;
    // Later sections overwrite earlier ones key by key, so the language section beats ".pt", which
    // beats the bare section. When the language is "pt", the ".pt" section is simply applied
    // twice.
    for (const std::wstring& name : {base, base + L".pt", base + L"." + language}) {
      auto section = sections.find(name);
      if (section == sections.end()) continue;
      for (const auto& [key, value] : section->second) merged[key] = value;
    }
    // Missing keys become empty strings, and the link is sanitized before the title check.
    NewsItem card{ValueOf(merged, L"title"), ValueOf(merged, L"summary"), ValueOf(merged, L"date"),
                  SanitizeNewsUrl(ValueOf(merged, L"url")), ValueOf(merged, L"image")};
    // Only a truly empty title drops the item; a title of blanks is kept.
    if (card.title.empty()) continue;
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace

std::vector<NewsItem> LoadNews(const std::wstring& contentPath, std::wstring_view language) {
  try {
    std::wstring text;
    if (!ReadContentText(contentPath, text)) return {};
    return NewsFromSections(ParseContentIni(text), NormalizeLanguageCode(language));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<NewsItem> BuiltInGuides(std::wstring_view language) {
  const std::wstring tag = LookupText(language, L"guides");
  const wchar_t* const keys[][2] = {
      {L"guideNativeTitle", L"guideNativeSummary"},
      {L"guideArchitectureTitle", L"guideArchitectureSummary"},
      {L"guideDeltaTitle", L"guideDeltaSummary"},
  };
  std::vector<NewsItem> cards;
  for (const auto& [title, summary] : keys) {
    // The card's date field carries the "guides" tag line, and its url and image stay empty.
    cards.push_back({LookupText(language, title), LookupText(language, summary), tag, {}, {}});
  }
  return cards;
}

std::wstring SanitizeNewsUrl(std::wstring_view url) {
  if (url.size() < kMinUrlChars || url.size() > kMaxUrlChars) return {};
  // The size check above guarantees at least 9 characters, so the 8-character prefix always
  // exists. AsciiLower makes the scheme match in any letter case.
  if (AsciiLower(url.substr(0, 8)) != L"https://") return {};
  for (wchar_t c : url) {
    // Rejects NUL, control characters and space (all at 32 or below). DEL and non-ASCII characters
    // pass.
    if (c <= 32 || c == L'"' || c == L'\\') return {};
  }
  const std::size_t authorityEnd = url.find_first_of(L"/?#", 8);
  const std::wstring_view authority = url.substr(8, authorityEnd == std::wstring_view::npos ? url.npos : authorityEnd - 8);
  if (authority.empty() || authority.find(L'@') != std::wstring_view::npos) return {};
  return std::wstring(url);
}

}  // namespace lumvik::launcher
