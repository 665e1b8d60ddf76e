#include "launcher/core/version_compare.h"

#include <cstdint>
#include <optional>

namespace lumvik::launcher {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// One part read the strtoull way: blanks, one sign, then the leading digits; a minus negates
// modulo 2^64. No digit or a value above 2^64 - 1 gives nothing.
std::optional<std::uint64_t> ReadPart(std::wstring_view part) {
  std::size_t i = 0;
  while (i < part.size() && IsBlank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == L'+' || part[i] == L'-')) {
    negative = part[i] == L'-';
    ++i;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < part.size() && part[i] >= L'0' && part[i] <= L'9'; ++i, ++digits) {
    std::uint64_t digit = static_cast<std::uint64_t>(part[i] - L'0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  return negative ? static_cast<std::uint64_t>(0) - value : value;
}

// Takes the next dot-separated part off the front of text; false when none is left.
bool NextPart(std::wstring_view& text, bool& exhausted, std::wstring_view& part) {
  if (exhausted) return false;
  std::size_t dot = text.find(L'.');
  if (dot == std::wstring_view::npos) {
    part = text;
    exhausted = true;
  } else {
    part = text.substr(0, dot);
    text.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace

int CompareVersions(std::wstring_view a, std::wstring_view b) {
  const int fallback = a == b ? 0 : 1;
  std::wstring_view restA = a, restB = b;
  bool doneA = false, doneB = false;
  for (int i = 0; i < 4; ++i) {
    std::wstring_view partA, partB;
    if (!NextPart(restA, doneA, partA) || !NextPart(restB, doneB, partB)) return fallback;
    auto numberA = ReadPart(partA);
    auto numberB = ReadPart(partB);
    if (!numberA || !numberB) return fallback;
    if (*numberA != *numberB) return *numberA > *numberB ? 1 : -1;
  }
  return 0;
}

}  // namespace lumvik::launcher
