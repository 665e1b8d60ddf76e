/*
 * UTF-8 handling built on one strict decoder: DecodeRune checks one code point at a position, and
 * validation, replacement of invalid bytes, UTF-16 conversion, trimming and quoting all step
 * through text with it, moving on by its width of 1 after an invalid byte. AppendUtf8 is the
 * matching encoder. Case folding lowers ASCII directly and sends other text through UTF-16 to the
 * invariant-locale mapping of Windows.
 */
#include "common/text.h"

#include <windows.h>

#include <cstdio>

namespace lumvik {

// pos must be at most s.size(); at the end the result has width 0. For a two-byte form, lead 0xC3
// and 0xA9 give ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9.
DecodedRune DecodeRune(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t n = s.size() - pos;
  if (n == 0) return {kReplacementChar, 0, false};
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // Leads 0xC0 and 0xC1 fall outside this range, since they could only encode values below 0x80 in
  // two bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t r = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      // Below 0x800 the three-byte form is overlong; the range checked also excludes surrogates.
      if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3, true};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t r = ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4, true};
    }
  }
  return {kReplacementChar, 1, false};
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t r) {
  // Surrogates and values past U+10FFFF would form bytes the decoder refuses, so they are written
  // as U+FFFD.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

namespace {

// With kPerByte false, consecutive invalid bytes merge: inRun, cleared by any ASCII byte or valid
// sequence, suppresses every U+FFFD after the first of a run. Two invalid bytes then 'A' give one
// U+FFFD in the runs form and two in the bytes form.
template <bool kPerByte>
std::string ReplaceInvalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inRun = false;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      inRun = false;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.size));
      inRun = false;
    } else if (kPerByte || !inRun) {
      AppendUtf8(out, kReplacementChar);
      inRun = true;
    }
    i += d.size;
  }
  return out;
}

}  // namespace

std::string ReplaceInvalidUtf8Runs(std::string_view s) { return ReplaceInvalid<false>(s); }
std::string ReplaceInvalidUtf8Bytes(std::string_view s) { return ReplaceInvalid<true>(s); }

std::wstring Utf8ToWide(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<wchar_t>(c);
      ++i;
      continue;
    }
    // An invalid byte decodes as U+FFFD of width 1, so each such byte becomes one UTF-16 unit.
    DecodedRune d = DecodeRune(s, i);
    char32_t r = d.rune;
    // Code points above the BMP are split into a surrogate pair: 0x10000 gives r = 0, so 0xD800
    // then 0xDC00.
    if (r >= 0x10000) {
      r -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (r >> 10));
      out += static_cast<wchar_t>(0xDC00 + (r & 0x3FF));
    } else {
      out += static_cast<wchar_t>(r);
    }
    i += d.size;
  }
  return out;
}

std::string WideToUtf8(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      char32_t low = static_cast<char16_t>(s[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair 0xD800 0xDC00 gives 0x10000 + (0 << 10) + 0 = 0x10000.
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, c);  // an unpaired surrogate becomes U+FFFD
  }
  return out;
}

std::wstring ToLower(std::wstring_view s) {
  std::wstring out(s);
  bool ascii = true;
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c + 32);
    } else if (c >= 0x80) {
      ascii = false;
    }
  }
  // Text with nothing at or above 0x80 is finished by the ASCII pass; the empty check also keeps a
  // zero length away from LCMapStringEx.
  if (ascii || out.empty()) return out;
  // Twice the length plus 8 leaves room for mappings that lengthen the text; when the call fails,
  // the ASCII-lowered copy is returned.
  std::wstring mapped(out.size() * 2 + 8, L'\0');
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, out.data(),
                        static_cast<int>(out.size()), mapped.data(),
                        static_cast<int>(mapped.size()), nullptr, nullptr, 0);
  if (n <= 0) return out;
  mapped.resize(static_cast<std::size_t>(n));
  return mapped;
}

std::string ToLower(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII skips both conversions.
  if (ascii) return ToLowerAscii(s);
  return WideToUtf8(ToLower(Utf8ToWide(s)));
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Equal length and an ASCII-insensitive match settle it without conversion; otherwise both sides
  // are fully lowered, which also turns invalid bytes into U+FFFD before they are compared.
  if (a.size() == b.size() && EqualFoldAscii(a, b)) return true;
  return ToLower(a) == ToLower(b);
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

// Characters shown as escapes rather than themselves: controls, invisible format characters
// and spaces other than the ASCII blank.
bool Printable(char32_t r) {
  // 0x80 to 0xA0 covers the C1 controls and the no-break space; the private-use block 0xE000 to
  // 0xF8FF is escaped as well.
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD || r == 0x61C || r == 0x1680 || r == 0x180E || r == 0x202F || r == 0x205F ||
      r == 0x3000 || r == 0xFEFF || r == 0xFFFE || r == 0xFFFF)
    return false;
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x2028 && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  return true;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  // With the "\\U" prefix and 8 digits the text is 10 characters plus its NUL, inside the 16-byte
  // buffer; the hex digits are lower case.
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (!d.valid) {
      // An invalid byte is shown by its own value, then decoding resumes at the next byte.
      AppendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    char32_t r = d.rune;
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (Printable(r)) {
          out.append(s.substr(i, d.size));
        } else if (r < 0x80) {
          AppendHex(out, "\\x", static_cast<unsigned>(r), 2);
        } else if (r < 0x10000) {
          AppendHex(out, "\\u", static_cast<unsigned>(r), 4);
        } else {
          AppendHex(out, "\\U", static_cast<unsigned>(r), 8);
        }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  auto isSpaceAt = [&](std::size_t pos, std::size_t& width) {
    auto c = static_cast<unsigned char>(s[pos]);
    width = 1;
    if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    if (c < 0x80) return false;
    DecodedRune d = DecodeRune(s, pos);
    width = d.size;
    char32_t r = d.rune;
    return d.valid && (r == 0x85 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) ||
                       r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000);
  };
  std::size_t start = 0, w = 0;
  while (start < s.size() && isSpaceAt(start, w)) start += w;
  std::size_t end = s.size();
  while (end > start) {
    // step back to the start of the last code point
    std::size_t p = end - 1;
    while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && end - p < 4) --p;
    // The text stops shrinking unless the decoded code point is a space that ends exactly at end;
    // a stray continuation byte or a truncated sequence therefore stays.
    if (!isSpaceAt(p, w) || p + w != end) break;
    end = p;
  }
  return s.substr(start, end - start);
}

std::string Decimal(std::int64_t v) { return std::to_string(v); }

}  // namespace lumvik
