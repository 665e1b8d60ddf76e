// The launcher folder's "content.ini": read, decoded and parsed into sections of key/value pairs.
// Nothing here reports a failure: a file that cannot be read gives no text, a bad line is skipped.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace lumvik::launcher {

// Normalized section name -> lower-case key -> value.
using ContentSections = std::map<std::wstring, std::map<std::wstring, std::wstring>>;

inline constexpr std::size_t kMaxContentFileBytes = 512 * 1024;
// Longer lines (after trimming) are skipped whole.
inline constexpr std::size_t kMaxContentLineChars = 16384;

// The file's bytes (1 to kMaxContentFileBytes, opened without restricting sharing) decoded into
// text by DecodeContentBytes. False, with text untouched, on any failure.
bool ReadContentText(const std::wstring& path, std::wstring& text);

// UTF-16LE or UTF-16BE after their byte-order mark (odd length or a NUL unit fails; the mark
// alone is an empty text), else strict UTF-8 after an optional byte-order mark (nothing after
// the mark, an invalid sequence or a NUL fails). False, with text untouched, on failure.
bool DecodeContentBytes(std::string_view bytes, std::wstring& text);

// Lines split at LF and trimmed; "[name]" opens section NormalizeSectionName(name) (an empty
// name opens none, so pairs up to the next header are dropped); "key = value" pairs go into the
// open section with the key lowered and the value trimmed, one enclosing pair of double quotes
// removed; a later pair replaces an earlier one. Comments (";", "#") and over-long lines are skipped.
ContentSections ParseContentIni(std::wstring_view text);

// Trimmed and lowered; with a ".", the part after the first one is cut before its first "-" or
// "_" ("News3.PT-BR" is "news3.pt", "news3.en_US" is "news3.en").
std::wstring NormalizeSectionName(std::wstring_view name);

// A-Z to a-z; every other character stays.
std::wstring AsciiLower(std::wstring_view text);

}  // namespace lumvik::launcher
