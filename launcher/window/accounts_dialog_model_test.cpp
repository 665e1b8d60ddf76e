/*
 * Checks the accounts dialog's model functions with no window: class labels in each interface
 * language, icon ids and the class button's choice, the list text, and how saves and removals
 * build their lists. Tests set launcherSettings.uiLanguage where labels matter, and the fixture
 * puts the earlier value back afterwards.
 */
#include "launcher/window/accounts_dialog_model.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/core/launcher_settings.h"
#include "launcher/resources/resource_ids.h"
#include "launcher/window/testing/account_samples.h"

namespace lumvik::launcher {
namespace {

// saved_ takes the language when the fixture is built. TearDown restores it, so a test's language
// change does not reach later tests.
class AccountsModel : public ::testing::Test {
 protected:
  void TearDown() override { launcherSettings.uiLanguage = saved_; }
  std::wstring saved_ = launcherSettings.uiLanguage;
};

using testing::Printable255;

SavedAccount Account(const std::wstring& login, const std::wstring& password, const std::wstring& description = L"",
                     int classIndex = 0) {
  return testing::MakeAccount(login, password, description, classIndex);
}

AccountEdits Edits(const std::wstring& login, const std::wstring& typed,
                   const std::wstring& description = L"", int classChoice = 0) {
  // An empty typed string stands for a password field left blank, which keeps the selected
  // account's stored password.
  AccountEdits edits{login, SecretText(typed, typed.size()), description, classChoice};
  return edits;
}

TEST_F(AccountsModel, ClassLabelsIconsAndTheButtonsChoice) {
  launcherSettings.uiLanguage = L"en";
  const auto labels = AccountClassLabels();
  EXPECT_EQ(labels[0], L"Not specified");
  EXPECT_EQ(labels[9], L"Reaper");
  EXPECT_EQ(labels[11], L"Martyr");
  launcherSettings.uiLanguage = L"es";
  EXPECT_EQ(AccountClassLabel(9), L"Segador");
  launcherSettings.uiLanguage = L"pt";
  EXPECT_EQ(AccountClassLabel(8), L"Mártir");

  // Each case is a stored index, the class-button choice and icon id it should give, and its
  // Portuguese label; the language is still "pt" from above. 11 maps to 8, and 12 or more map to
  // 0.
  struct Case {
    int stored, button, icon;
    const wchar_t* label;
  } cases[] = {
      {0, 0, 0, L"Não definida"},        {1, 1, IDR_CLASS_WARRIOR, L"Guerreiro"},
      {8, 8, IDR_CLASS_MARTYR, L"Mártir"}, {9, 9, IDR_CLASS_REAPER, L"Ceifador"},
      {10, 10, 0, L"Outra"},             {11, 8, IDR_CLASS_MARTYR, L"Mártir"},
      {12, 0, 0, L"Não definida"},       {20, 0, 0, L"Não definida"},
      {32, 0, 0, L"Não definida"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassButtonChoice(c.stored), c.button) << c.stored;
    EXPECT_EQ(ClassIconResourceId(c.stored), c.icon) << c.stored;
    EXPECT_EQ(AccountClassLabel(c.stored), c.label) << c.stored;
  }
}

// Index 11 shows Martyr, and 20 falls back to label 0; both use the login because the description
// is empty.
TEST_F(AccountsModel, ListTextIsTheDescriptionOrTheLoginWithTheClass) {
  launcherSettings.uiLanguage = L"en";
  EXPECT_EQ(AccountListText(Account(L"hero", L"pw", L"Main", 2)), L"Main  \u00B7  Mage");
  EXPECT_EQ(AccountListText(Account(L"hero", L"pw", L"", 11)), L"hero  \u00B7  Martyr");
  EXPECT_EQ(AccountListText(Account(L"hero", L"pw", L"", 20)), L"hero  \u00B7  Not specified");
}

// Three saves on the same list. After each one the live list must be unchanged, and the sentinel
// -7 must be overwritten with the new selection.
TEST_F(AccountsModel, EditingKeepsAnUntypedPasswordAndReplacesATypedOne) {
  std::vector<SavedAccount> list;
  list.push_back(Account(L"first", L"pw-one"));
  list.push_back(Account(L"second", L"pw-two", L"alt", 3));
  std::vector<SavedAccount> copy;
  int selection = -7;
  // Editing index 1 with no typed password keeps "pw-two" while login, description and class
  // change.
  ASSERT_EQ(PrepareAccountSave(list, 1, Edits(L"second2", L"", L"renamed", 8), copy, selection),
            AccountSaveRefusal::kNone);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(copy[1].login, L"second2");
  EXPECT_EQ(copy[1].password.view(), L"pw-two");
  EXPECT_EQ(copy[1].description, L"renamed");
  EXPECT_EQ(copy[1].classIndex, 8);
  EXPECT_EQ(list[1].login, L"second");  // the live list waits for the save

  // A typed password replaces the password in the copy only; list[0] keeps its own.
  ASSERT_EQ(PrepareAccountSave(list, 0, Edits(L"first", L"typed!"), copy, selection), AccountSaveRefusal::kNone);
  EXPECT_EQ(copy[0].password.view(), L"typed!");
  EXPECT_EQ(list[0].password.view(), L"pw-one");

  // Selection -1 appends: with two accounts the new one lands at index 2, and the selection
  // follows it.
  ASSERT_EQ(PrepareAccountSave(list, -1, Edits(L"third", L"pw3"), copy, selection), AccountSaveRefusal::kNone);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(selection, 2);
  EXPECT_EQ(copy[2].password.view(), L"pw3");
  EXPECT_EQ(list.size(), 2u);
}

// Every refused case must leave copy empty and the sentinel selection -5 unwritten. The
// 255-printable case sits just below the 256-character lengths that are refused.
TEST_F(AccountsModel, TheCredentialRuleRefusesBeforeAnythingChanges) {
  const std::vector<SavedAccount> none;
  const std::wstring printable255 = Printable255();
  struct Case {
    const char* what;
    std::wstring login, password;
    AccountSaveRefusal expected;
  } cases[] = {
      {"empty password of a new account", L"hero", L"", AccountSaveRefusal::kCredentials},
      {"empty login", L"", L"pw", AccountSaveRefusal::kCredentials},
      {"trailing blank", L"hero ", L"pw", AccountSaveRefusal::kCredentials},
      {"colon", L"he:ro", L"pw", AccountSaveRefusal::kCredentials},
      {"quote in the password", L"hero", L"p\"w", AccountSaveRefusal::kCredentials},
      {"256-character login", std::wstring(256, L'a'), L"pw", AccountSaveRefusal::kCredentials},
      {"256-character password", L"hero", std::wstring(256, L'a'), AccountSaveRefusal::kCredentials},
      {"255 printable each", printable255, printable255, AccountSaveRefusal::kNone},
  };
  for (const Case& c : cases) {
    std::vector<SavedAccount> copy;
    int selection = -5;
    EXPECT_EQ(PrepareAccountSave(none, -1, Edits(c.login, c.password), copy, selection), c.expected) << c.what;
    if (c.expected != AccountSaveRefusal::kNone) {
      EXPECT_TRUE(copy.empty()) << c.what;
      EXPECT_EQ(selection, -5) << c.what;
    }
  }
}

// At 64 accounts a new one gets kLimit and an empty copy. An edit of index 63 still passes, and
// its empty typed password keeps "pw".
TEST_F(AccountsModel, SixtyFourAccountsRefuseANewOneButAllowAnEdit) {
  std::vector<SavedAccount> list;
  for (int i = 0; i < 64; ++i) list.push_back(Account(L"login" + std::to_wstring(i), L"pw"));
  std::vector<SavedAccount> copy;
  int selection = 0;
  EXPECT_EQ(PrepareAccountSave(list, -1, Edits(L"extra", L"pw"), copy, selection), AccountSaveRefusal::kLimit);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(PrepareAccountSave(list, 63, Edits(L"edited", L""), copy, selection), AccountSaveRefusal::kNone);
  EXPECT_EQ(copy.size(), 64u);
  EXPECT_EQ(copy[63].login, L"edited");
}

// Indexes -1 and 3 (one past the end) are refused, and the sentinel 9 stays. Removing the middle
// of three selects 0, and removing the only account selects -1.
TEST_F(AccountsModel, RemovalSelectsTheFirstOrNothing) {
  std::vector<SavedAccount> list;
  list.push_back(Account(L"a", L"1"));
  list.push_back(Account(L"b", L"2"));
  list.push_back(Account(L"c", L"3"));
  std::vector<SavedAccount> copy;
  int selection = 9;
  EXPECT_FALSE(PrepareAccountRemoval(list, -1, copy, selection));
  EXPECT_FALSE(PrepareAccountRemoval(list, 3, copy, selection));
  EXPECT_EQ(selection, 9);
  ASSERT_TRUE(PrepareAccountRemoval(list, 1, copy, selection));
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1].login, L"c");
  EXPECT_EQ(selection, 0);
  std::vector<SavedAccount> only;
  only.push_back(Account(L"a", L"1"));
  ASSERT_TRUE(PrepareAccountRemoval(only, 0, copy, selection));
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(selection, -1);
}

}  // namespace
}  // namespace lumvik::launcher
