/*
 * Tests the Error values and the texts built around them. Errorf's %w and Join wrap causes, and
 * the system code, the cancellation kind and the identity of a wrapped error stay findable through
 * every layer. Win32FailureText, SystemMessage and Error::System share one system sentence and
 * fall back to the bare code. The Sprintf verbs are checked, including how %q escapes text.
 */
#include "common/error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/format.h"
#include "common/text.h"

namespace lumvik {
namespace {

TEST(Error, WrapKeepsTextAndCauses) {
  Error cause = Error::System(ERROR_SHARING_VIOLATION, "open", "C:\\x\\lock");
  Error wrapped = Errorf("outra operação está usando esta instalação: %w", cause);
  // rfind(prefix, 0) == 0 checks only the start, because the system sentence after "lock: "
  // depends on the machine's language.
  EXPECT_EQ(wrapped.Text().rfind("outra operação está usando esta instalação: open C:\\x\\lock: ", 0), 0u);
  EXPECT_TRUE(wrapped.IsSystem(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(wrapped.SystemCode(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  // Is holds because the wrapped error keeps the very cause value, not a copy of its text.
  EXPECT_TRUE(wrapped.Is(cause));
  EXPECT_FALSE(wrapped.IsNotFound());
}

TEST(Error, CancellationIsFoundThroughWrapsAndJoins) {
  Error canceled = Errorf("preparar %s: %w", "a.bin", Error::Canceled());
  EXPECT_TRUE(canceled.IsCanceled());
  EXPECT_EQ(canceled.Text(), "preparar a.bin: context canceled");
  Error joined = Join({Error::New("primeiro"), canceled});
  EXPECT_EQ(joined.Text(), "primeiro\npreparar a.bin: context canceled");
  EXPECT_TRUE(joined.IsCanceled());
  EXPECT_FALSE(Error::New("x").IsCanceled());
  // A deadline is its own kind, so IsCanceled stays false for it even though both come from a
  // context.
  EXPECT_FALSE(Error::DeadlineExceeded().IsCanceled());
}

TEST(Error, JoinSkipsEmptyAndKeepsSingle) {
  EXPECT_FALSE(Join({Error(), Error()}));
  Error one = Error::New("só");
  // Joining one non-empty error with empty ones gives back that error itself: Is holds and the
  // text has no added line.
  EXPECT_TRUE(Join({Error(), one}).Is(one));
  EXPECT_EQ(Join({Error(), one}).Text(), "só");
}

TEST(Error, NotFoundCodes) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH}) {
    // Each code is wrapped before the check, so IsNotFound must look through the causes and not
    // only at the outer error.
    EXPECT_TRUE(Errorf("x: %w", Error::System(code)).IsNotFound()) << code;
  }
  EXPECT_FALSE(Error::System(ERROR_ACCESS_DENIED).IsNotFound());
}

TEST(Win32FailureText, ContextCodeAndTheSameSentenceAsSystemMessage) {
  const std::wstring text = Win32FailureText(L"Ler tamanho do arquivo", ERROR_ACCESS_DENIED);
  // The code shows in decimal in parentheses, and the sentence after it is exactly SystemMessage's
  // text widened from UTF-8.
  EXPECT_EQ(text, L"Ler tamanho do arquivo (5): " + Utf8ToWide(SystemMessage(ERROR_ACCESS_DENIED)));
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), L'\n');
  EXPECT_NE(text.back(), L'\r');
}

TEST(Win32FailureText, CodeWithoutSystemTextInEachForm) {
  constexpr std::uint32_t kNoText = 0xE0FFFF01u;
  // Each form prints the code in decimal, 0xE0FFFF01 giving 3774873345: Win32FailureText drops the
  // colon part, while the other two use the fallback sentence.
  EXPECT_EQ(Win32FailureText(L"Algo", kNoText), L"Algo (3774873345)");
  EXPECT_EQ(SystemMessage(kNoText), "erro do Windows 3774873345");
  EXPECT_EQ(Error::System(kNoText, "open", "C:\\x").Text(), "open C:\\x: erro do Windows 3774873345");
}

TEST(Win32FailureText, ContextKeptUnitForUnit) {
  // A Windows path may hold an unpaired surrogate; the launcher's text must still name it exactly.
  const std::wstring context = L"Ler C:\\jogo\\a\xD800" L"b.ini";
  // The context is compared as a UTF-16 prefix, so the lone 0xD800 unit must survive without any
  // UTF-8 round trip.
  EXPECT_EQ(Win32FailureText(context, ERROR_FILE_NOT_FOUND).rfind(context + L" (2): ", 0), 0u);
}

TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("bloco inválido: %s [%d]", "a/b", 3), "bloco inválido: a/b [3]"},
      {Sprintf("tag 0x%08X: %s", 0xA000000Cu, "p"), "tag 0xA000000C: p"},
      {Sprintf("machine 0x%04x", 0x14c), "machine 0x014c"},
      {Sprintf("jogo não suportado: %q", "x\"y\\z\n"), "jogo não suportado: \"x\\\"y\\\\z\\n\""},
      {Sprintf("%d%%", -1), "-1%"},
      {Sprintf("%v", Error::New("e")), "e"},
      {Sprintf("falta %s"), "falta %!s(MISSING)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, QuoteEscapesInvisibleAndInvalid) {
  EXPECT_EQ(Sprintf("%q", std::string("a\x85z")), "\"a\\x85z\"");           // invalid byte
  EXPECT_EQ(Sprintf("%q", std::string("a\xC2\x85z")), "\"a\\u0085z\"");     // C1 control
  EXPECT_EQ(Sprintf("%q", std::string("\x01")), "\"\\x01\"");
  EXPECT_EQ(Sprintf("%q", std::string("çã")), "\"çã\"");
}

}  // namespace
}  // namespace lumvik
