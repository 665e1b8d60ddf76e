// The home page's cards: news items from the content file, or the three built-in guides, in the
// interface language. Nothing here fails: a missing or broken file gives no news cards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumvik::launcher {

// One card. date is shown as the tag line; image is carried, not interpreted.
struct NewsItem {
  std::wstring title;
  std::wstring summary;
  std::wstring date;
  std::wstring url;
  std::wstring image;
};

// Highest news number read: sections "news1" to "news99".
inline constexpr int kMaxNewsNumber = 99;

// For n = 1..99, the pairs of sections "news<n>", "news<n>.pt" and "news<n>.<language>" merged in
// that order (a later section wins key by key); items without a title are dropped, links go
// through SanitizeNewsUrl. None when the file cannot be read. Read again on every call.
std::vector<NewsItem> LoadNews(const std::wstring& contentPath, std::wstring_view language);

// The three guide cards, tagged with the text of "guides", without link or image.
std::vector<NewsItem> BuiltInGuides(std::wstring_view language);

// The link unchanged when it is a plausible https link (9 to 4,096 characters, scheme
// "https://" in any letter case, no control character, blank, double quote or backslash, a
// non-empty authority without "@"); else empty.
std::wstring SanitizeNewsUrl(std::wstring_view url);

}  // namespace lumvik::launcher
