// Text helpers shared by the programs: UTF-8 / UTF-16 conversion, UTF-8 decoding with the
// replacement rules the protocols and readers need, letter-case folding and quoting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded code point and the bytes it took. An invalid or truncated sequence, an overlong
// form, a surrogate or a value above U+10FFFF decodes as U+FFFD of width 1 (so a decoder can
// resynchronise on the next byte).
struct DecodedRune {
  char32_t rune;
  std::size_t size;
  bool valid;
};
DecodedRune DecodeRune(std::string_view s, std::size_t pos = 0);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t rune);

// Each maximal run of invalid bytes becomes one U+FFFD.
std::string ReplaceInvalidUtf8Runs(std::string_view s);
// Each invalid byte becomes one U+FFFD.
std::string ReplaceInvalidUtf8Bytes(std::string_view s);

// Conversions; invalid input becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view s);

// Unicode lower case (simple mapping, invariant culture); invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);
std::wstring ToLower(std::wstring_view s);
// Letter case ignored, as the file system compares names.
bool EqualFold(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);

// A double-quoted text with backslash escapes for quotes, backslashes, control and other
// non-printable characters, and invalid bytes (the %q of the messages).
std::string Quote(std::string_view s);

// White space at both ends removed (ASCII and Unicode spaces, as the readers trim).
std::string_view TrimSpace(std::string_view s);

// Decimal text of an integer.
std::string Decimal(std::int64_t v);

}  // namespace lumvik
