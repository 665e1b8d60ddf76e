/*
 * Picks shown text by language: codes reduce to en, es or pt, keys are looked up row by row in
 * textTable, and UiText and PickText follow the current launcherSettings.uiLanguage.
 */
#include "launcher/window/text_table.h"

#include "launcher/core/launcher_settings.h"
#include "launcher/core/text_helpers.h"

namespace lumvik::launcher {

// Trimmed, lowered and cut at the first '-' or '_': " EN-us " gives "en", "fr" gives "pt".
std::wstring NormalizeLanguageCode(std::wstring_view code) {
  std::wstring normal = LowerCase(Trim(code));
  std::size_t cut = normal.find_first_of(L"-_");
  if (cut != std::wstring::npos) normal.resize(cut);
  if (normal == L"en" || normal == L"es") return normal;
  return L"pt";
}

std::wstring LookupText(std::wstring_view language, std::wstring_view key) {
  const std::wstring code = NormalizeLanguageCode(language);
  for (const TextEntry& row : textTable) {
    if (key != row.key) continue;
    if (code == L"en") return row.en;
    if (code == L"es") return row.es;
    return row.pt;
  }
  // An unknown key comes back as itself.
  return std::wstring(key);
}

std::wstring UiText(std::wstring_view key) { return LookupText(launcherSettings.uiLanguage, key); }

std::wstring PickText(std::wstring_view pt, std::wstring_view en, std::wstring_view es) {
  // Compared as stored, without normalizing: only exact "en" or "es" choose those texts.
  const std::wstring& code = launcherSettings.uiLanguage;
  if (code == L"en") return std::wstring(en);
  if (code == L"es") return std::wstring(es);
  return std::wstring(pt);
}

}  // namespace lumvik::launcher
