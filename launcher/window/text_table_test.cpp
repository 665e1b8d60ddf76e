/*
 * Checks the built-in text table and its lookups without any window. The tests cover the row
 * count, key uniqueness and filled texts, exact UTF-8 bytes of chosen texts, language-code
 * normalization, and the rule that a key without a row is shown as itself. They also cover the
 * split between UiText, which normalizes the stored interface language, and PickText, which
 * compares it exactly. Tests that change launcherSettings.uiLanguage use the InterfaceLanguage
 * fixture so the global is put back afterwards.
 */
#include "launcher/window/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "common/text.h"
#include "launcher/core/launcher_settings.h"

namespace lumvik::launcher {
namespace {

// Restores the interface language that a test changes.
class InterfaceLanguage : public ::testing::Test {
 protected:
  void TearDown() override { launcherSettings.uiLanguage = saved_; }
  // The initializer runs when the fixture is constructed, before the test body, so it captures the
  // language as it was before any test changes it.
  std::wstring saved_ = launcherSettings.uiLanguage;
};

// Formats each byte as two uppercase hex digits, with single spaces between them. For example,
// byte 0xA7 gives digits[10] and digits[7], which is "A7". Empty input gives an empty string.
std::string HexOf(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // The bytes are read as unsigned char so that values of 0x80 and above shift to 8..15 rather
  // than to negative indexes into digits.
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST(TextTable, HasItsRowsOnceEachAndEveryTextFilled) {
  // Ties the array to the count declared in the header, so adding or dropping a row without
  // updating kTextTableRows fails here.
  ASSERT_EQ(std::size(textTable), 123u);
  std::set<std::wstring> keys;
  for (const TextEntry& row : textTable) {
    ASSERT_NE(row.key, nullptr);
    // std::set::insert returns false for a key it already holds, which flags a duplicate key.
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << WideToUtf8(row.key);
    for (const wchar_t* text : {row.pt, row.en, row.es}) {
      ASSERT_NE(text, nullptr) << WideToUtf8(row.key);
      EXPECT_NE(std::wstring(text), L"") << WideToUtf8(row.key);
      // An ellipsis is always the one character U+2026.
      EXPECT_EQ(std::wstring(text).find(L"..."), std::wstring::npos) << WideToUtf8(row.key);
    }
  }
  // Pins the first row, the last row and one middle row to their positions.
  EXPECT_EQ(std::wstring(textTable[0].key), L"updateRequiredTitle");
  EXPECT_EQ(std::wstring(textTable[122].key), L"guideDeltaSummary");
  EXPECT_EQ(std::wstring(textTable[45].key), L"home");
}

// Compares the UTF-8 bytes rather than the displayed text, so a character with a different
// encoding fails even when it would look identical on screen.
TEST(TextTable, TextsAreExactToTheByte) {
  struct Case {
    const wchar_t* language;
    const wchar_t* key;
    const char* utf8Hex;
  };
  const Case cases[] = {
      // "Consultando atualizações antes de jogar…" ends in ç, õ and U+2026.
      {L"pt", L"checkingBeforePlay",
       "43 6F 6E 73 75 6C 74 61 6E 64 6F 20 61 74 75 61 6C 69 7A 61 C3 A7 C3 B5 65 73 20 61 6E 74 "
       "65 73 20 64 65 20 6A 6F 67 61 72 E2 80 A6"},
      {L"es", L"browse", "45 78 61 6D 69 6E 61 72 E2 80 A6"},            // "Examinar…"
      {L"pt", L"audio", "C3 81 75 64 69 6F"},                               // "Áudio"
      {L"es", L"updateNow", "53 C3 AD 2C 20 61 63 74 75 61 6C 69 7A 61 72 20 61 68 6F 72 61"},
      {L"en", L"absoluteGameFolder",
       "45 6E 74 65 72 20 61 20 66 75 6C 6C 20 70 61 74 68 2C 20 73 75 63 68 20 61 73 20 43 3A 5C "
       "4C 75 6D 76 69 6B 47 61 6D 65 73 20 6F 72 20 45 3A 5C 4C 75 6D 76 69 6B 47 61 6D 65 73 2E"},
  };
  for (const auto& c : cases) {
    // Lookup, then WideToUtf8, then HexOf; the result must equal the expected hex string, spaces
    // included.
    EXPECT_EQ(HexOf(WideToUtf8(LookupText(c.language, c.key))), c.utf8Hex) << WideToUtf8(c.key);
  }
  EXPECT_EQ(LookupText(L"pt", L"newUpdateTitle"), L"Uma nova atualiza\u00e7\u00e3o est\u00e1 dispon\u00edvel");
  EXPECT_EQ(LookupText(L"es", L"updateRequiredBody"),
            L"Debes instalar una actualizaci\u00f3n antes de iniciar el juego. \u00bfDeseas actualizar "
            L"ahora?\n\nCierra las cuentas abiertas antes de actualizar.");
  EXPECT_EQ(LookupText(L"en", L"updateRequiredBody"),
            L"An update must be installed before starting the game. Would you like to update now?\n\n"
            L"Close any running game clients before updating.");
  EXPECT_EQ(LookupText(L"pt", L"gameLabel"), L"GLOAM REACHES");
  EXPECT_EQ(LookupText(L"es", L"paused"), L"En pausa");
}

TEST(TextTable, LanguageCodesAreNormalized) {
  struct Case {
    const wchar_t* code;
    const wchar_t* normal;
  };
  const Case cases[] = {
      {L"en", L"en"},    {L"EN-us", L"en"}, {L"en_GB", L"en"},  {L" Es \t", L"es"}, {L"es_MX", L"es"},
      {L"pt", L"pt"},    {L"pt-BR", L"pt"}, {L"fr", L"pt"},     {L"", L"pt"},       {L"english", L"pt"},
      {L"-en", L"pt"},   {L"e n", L"pt"},   {L"\u00e9s", L"pt"}, {L"es-", L"es"},   {L"\r\nEN\r\n", L"en"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLanguageCode(c.code), c.normal) << WideToUtf8(c.code);
  // LookupText normalizes the language itself, so raw codes work here.
  EXPECT_EQ(LookupText(L"EN-us", L"play"), L"Play");
  EXPECT_EQ(LookupText(L"es_MX", L"play"), L"Jugar");
  EXPECT_EQ(LookupText(L"fr", L"play"), L"Jogar");
  EXPECT_EQ(LookupText(L"", L"play"), L"Jogar");
}

// Worker phases and units and the game check's results arrive as words and are shown through
// the table, so each must have a row (a word without one would show raw).
TEST(TextTable, WordsLookedUpAsKeysHaveRows) {
  // The list is checked against the table's keys directly, because LookupText falls back to the
  // key and its result alone cannot reveal a missing row.
  const wchar_t* const words[] = {L"checking",  L"transfer",   L"downloading", L"packs",     L"applying",
                                  L"packapply", L"packcheck",  L"packverify",  L"packcompact", L"finalizing",
                                  L"files",     L"entries",    L"upToDate",    L"newerLocal", L"updateFound",
                                  L"versionAvailable", L"checkFailed", L"completed", L"preparing", L"paused"};
  for (const wchar_t* word : words) {
    EXPECT_TRUE(std::any_of(std::begin(textTable), std::end(textTable),
                            [&](const TextEntry& row) { return std::wstring_view(row.key) == word; }))
        << WideToUtf8(word);
  }
}

TEST(TextTable, KeyWithoutRowIsItsOwnText) {
  for (const wchar_t* language : {L"pt", L"en", L"es", L"xx"}) {
    EXPECT_EQ(LookupText(language, L"warning"), L"warning");
    // "Play" differs from the key "play" only in case, and "pla" is a prefix of it; both must
    // miss.
    EXPECT_EQ(LookupText(language, L"Play"), L"Play");  // keys are case-sensitive
    EXPECT_EQ(LookupText(language, L"pla"), L"pla");    // and matched whole
    // An empty key has no row, so it returns itself, the empty string.
    EXPECT_EQ(LookupText(language, L""), L"");
  }
}

// For example, stored "EN" normalizes to "en", so UiText gives "Save". PickText compares "EN" with
// "en" exactly, so it falls to the Portuguese "Contas". " en" and "es-MX" fail the exact match in
// the same way.
TEST_F(InterfaceLanguage, UiTextNormalizesButPickTextTakesTheCodeAsStored) {
  struct Case {
    const wchar_t* stored;
    const wchar_t* uiText;
    const wchar_t* picked;
  };
  const Case cases[] = {
      {L"pt", L"Salvar", L"Contas"},   {L"en", L"Save", L"Accounts"}, {L"es", L"Guardar", L"Cuentas"},
      {L"EN", L"Save", L"Contas"},     {L"es-MX", L"Guardar", L"Contas"}, {L" en", L"Save", L"Contas"},
      {L"fr", L"Salvar", L"Contas"},
  };
  for (const auto& c : cases) {
    // Writes the global directly; the fixture's TearDown restores it.
    launcherSettings.uiLanguage = c.stored;
    EXPECT_EQ(UiText(L"save"), c.uiText) << WideToUtf8(c.stored);
    EXPECT_EQ(UiText(L"warning"), L"warning") << WideToUtf8(c.stored);
    EXPECT_EQ(PickText(L"Contas", L"Accounts", L"Cuentas"), c.picked) << WideToUtf8(c.stored);
  }
}

}  // namespace
}  // namespace lumvik::launcher
