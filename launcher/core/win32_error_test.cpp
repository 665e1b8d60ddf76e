/*
 * Checks the formatted failure text: the context and decimal code lead, the system sentence
 * follows without line ends, and a code with no system text ends at the parenthesis.
 */
#include "launcher/core/win32_error.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

TEST(FormatWin32Error, ContextCodeAndSystemSentenceWithoutLineEnd) {
  std::wstring text = FormatWin32Error(L"Ler tamanho do arquivo", ERROR_ACCESS_DENIED);
  ASSERT_EQ(text.rfind(L"Ler tamanho do arquivo (5): ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::wstring(L"Ler tamanho do arquivo (5): ").size());
  EXPECT_NE(text.back(), L'\n');
  EXPECT_NE(text.back(), L'\r');
}

TEST(FormatWin32Error, CodeWithoutSystemTextHasNoColon) {
  // 0xE0FFFF01 prints as 3774873345.
  EXPECT_EQ(FormatWin32Error(L"Algo", 0xE0FFFF01u), L"Algo (3774873345)");
}

}  // namespace
}  // namespace lumvik::launcher
