/*
 * Splits report lines at each TAB and passes UTF-8 decoding to the common text routine.
 */
#include "launcher/core/child_text.h"

#include "common/text.h"

namespace lumvik::launcher {

std::vector<std::wstring> SplitTabFields(std::wstring_view line) {
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find(L'\t', start);
    // The text after the last TAB, which may be empty, is the final field.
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
