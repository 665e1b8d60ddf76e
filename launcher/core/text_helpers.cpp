/*
 * Trims blanks and line ends from both ends of a text and lowers ASCII letters, each returning a
 * new string.
 */
#include "launcher/core/text_helpers.h"

namespace lumvik::launcher {
namespace {

bool IsTrimmed(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

// An all-blank text ends with begin equal to end, giving an empty string.
std::wstring Trim(std::wstring_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return std::wstring(text.substr(begin, end - begin));
}

std::wstring LowerCase(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return out;
}

}  // namespace lumvik::launcher
