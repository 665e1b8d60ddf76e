#include "launcher/window/text_fit.h"

namespace lumvik::launcher {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x00A0; }
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The first `length` characters, without a lone high surrogate or blanks at the end, and "…".
std::wstring CutAt(const std::wstring& text, size_t length) {
  if (length > 0 && IsHighSurrogate(text[length - 1])) --length;
  while (length > 0 && IsBlank(text[length - 1])) --length;
  return text.substr(0, length) + kEllipsis;
}

}  // namespace

std::wstring CutWithEllipsis(const std::wstring& text, const std::function<bool(const std::wstring&)>& fits) {
  if (text.empty() || fits(text)) return text;
  if (!fits(kEllipsis)) return {};
  // The longest start that fits with "…": every shorter start fits too.
  size_t fitting = 0, failing = text.size();
  while (failing - fitting > 1) {
    const size_t middle = fitting + (failing - fitting) / 2;
    if (fits(CutAt(text, middle))) {
      fitting = middle;
    } else {
      failing = middle;
    }
  }
  return CutAt(text, fitting);
}

}  // namespace lumvik::launcher
