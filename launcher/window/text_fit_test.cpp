// Where a text that does not fit is cut, over a box that holds a number of characters.
#include "launcher/window/text_fit.h"

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

TEST(CutWithEllipsis, KeepsTheLongestStartThatFitsWithTheEllipsis) {
  struct Case {
    const char* name;
    std::wstring text;
    size_t room;  // characters the box holds
    std::wstring shown;
  };
  const Case cases[] = {
      {"fits whole", L"Antes de usar", 13, L"Antes de usar"},
      {"one character too long", L"Antes de usar", 12, L"Antes de us\u2026"},
      {"cut before a blank", L"Antes de usar esse", 15, L"Antes de usar\u2026"},
      {"cut after a blank", L"Antes de usar esse", 10, L"Antes de\u2026"},
      {"only the ellipsis", L"Antes", 1, L"\u2026"},
      {"not even the ellipsis", L"Antes", 0, L""},
      {"empty text", L"", 0, L""},
      // A character outside the basic plane is two code units: never cut between them.
      {"surrogate pair kept whole", L"ab\U0001F600cd", 4, L"ab\u2026"},
      {"surrogate pair before the cut", L"ab\U0001F600cd", 5, L"ab\U0001F600\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int measured = 0;
    const auto fits = [&](const std::wstring& t) {
      ++measured;
      return t.size() <= c.room;
    };
    EXPECT_EQ(CutWithEllipsis(c.text, fits), c.shown);
    EXPECT_LE(measured, 2 + 8);  // a binary search, not one measure per character
  }
}

}  // namespace
}  // namespace lumvik::launcher
