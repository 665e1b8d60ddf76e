#include "launcher/core/child_text.h"

#include "common/text.h"

namespace lumvik::launcher {

std::wstring QuoteArgument(std::wstring_view text) {
  std::wstring quoted;
  quoted.reserve(text.size() + 2);
  quoted += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += c;
    backslashes = 0;
  }
  // The closing quote must not be escaped by the text's own final backslashes.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::vector<std::wstring> SplitTabFields(std::wstring_view line) {
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find(L'\t', start);
    if (tab == std::wstring_view::npos) {
      fields.emplace_back(line.substr(start));
      return fields;
    }
    fields.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::wstring Utf8ToWide(std::string_view text) { return lumvik::Utf8ToWide(text); }

}  // namespace lumvik::launcher
