// The launcher's interface texts in Brazilian Portuguese (the default), English and Spanish,
// looked up by key. Nothing here fails: a key without a row shows as the key itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumvik::launcher {

// One row: a key and its three texts, all built into the program and NUL-terminated.
struct TextEntry {
  const wchar_t* key;
  const wchar_t* pt;
  const wchar_t* en;
  const wchar_t* es;
};

inline constexpr std::size_t kTextTableRows = 123;
// Scanned by index from the first row; keys are unique and compared case-sensitively.
extern const TextEntry textTable[kTextTableRows];

// Trimmed, A-Z lowered and cut before the first "-" or "_": "en" and "es" stay, anything else
// (the empty code included) is "pt". So "EN-us" is "en" and "es_MX" is "es".
std::wstring NormalizeLanguageCode(std::wstring_view code);

// The key's text in the language (any form, normalized here); the key itself when no row has it.
std::wstring LookupText(std::wstring_view language, std::wstring_view key);

// LookupText in the interface language (launcherSettings.uiLanguage).
std::wstring UiText(std::wstring_view key);

// One of three inline texts by the interface language exactly as stored, not normalized:
// "en" gives the English one, "es" the Spanish one, anything else the Portuguese one.
std::wstring PickText(std::wstring_view pt, std::wstring_view en, std::wstring_view es);

}  // namespace lumvik::launcher
