/*
 * Checks that Trim removes only space, tab, CR and LF, and that LowerCase changes only A to Z.
 */
#include "launcher/core/text_helpers.h"

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

TEST(TextHelpers, TrimRemovesBlanksTabsAndLineEndsOnly) {
  EXPECT_EQ(Trim(L" \t\r\n a b \r\n\t "), L"a b");
  EXPECT_EQ(Trim(L" \t\r\n"), L"");
  EXPECT_EQ(Trim(L"\u00a0x\u00a0"), L"\u00a0x\u00a0");  // no-break space is not trimmed
}

TEST(TextHelpers, LowerCaseFoldsAsciiLettersOnly) {
  EXPECT_EQ(LowerCase(L"AbZ[@`\u00C9\u00E9"), L"abz[@`\u00C9\u00E9");
}

}  // namespace
}  // namespace lumvik::launcher
