/*
 * Maps a stored class index to its label, icon resource and class-button choice, and builds an
 * account's list text. The two Prepare functions work out, in an output copy, the list that a save
 * or a removal would write. They leave the live list unchanged, so the caller can keep its state
 * until that list has been written.
 */
#include "launcher/window/accounts_dialog_model.h"

#include <utility>

#include "launcher/resources/resource_ids.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

// Index 11 is a second Martyr entry that the class menu never offers.
constexpr TextTriple kClassLabels[kAccountClassCount] = {
    {L"Não definida", L"Not specified", L"Sin definir"},
    {L"Guerreiro", L"Warrior", L"Guerrero"},
    {L"Mago", L"Mage", L"Mago"},
    {L"Sacerdote", L"Priest", L"Sacerdote"},
    {L"Assassino", L"Assassin", L"Asesino"},
    {L"Bardo", L"Bard", L"Bardo"},
    {L"Atirador", L"Marksman", L"Tirador"},
    {L"Protetor", L"Protector", L"Protector"},
    {L"Mártir", L"Martyr", L"Mártir"},
    {L"Ceifador", L"Reaper", L"Segador"},
    {L"Outra", L"Other", L"Otra"},
    {L"Mártir", L"Martyr", L"Mártir"},
};

// A 0 (indexes 0 and 10) makes AccountClassIcon fall back to the small logo. Index 11 shares the
// Martyr icon with index 8.
constexpr int kClassIcons[kAccountClassCount] = {
    0,
    IDR_CLASS_WARRIOR,
    IDR_CLASS_MAGE,
    IDR_CLASS_PRIEST,
    IDR_CLASS_ASSASSIN,
    IDR_CLASS_BARD,
    IDR_CLASS_MARKSMAN,
    IDR_CLASS_PROTECTOR,
    IDR_CLASS_MARTYR,
    IDR_CLASS_REAPER,
    0,
    IDR_CLASS_MARTYR,
};

// Guards every lookup in the two tables, whose indexes run from 0 to 11.
bool IsKnownClass(std::int32_t classIndex) { return classIndex >= 0 && classIndex < kAccountClassCount; }

}  // namespace

// The tests show the choice follows launcherSettings.uiLanguage, for example "en" gives the en
// member.
std::wstring Pick(const TextTriple& text) { return PickText(text.pt, text.en, text.es); }

// All 12 labels, including the duplicate Martyr at index 11.
std::array<std::wstring, kAccountClassCount> AccountClassLabels() {
  std::array<std::wstring, kAccountClassCount> labels;
  for (int i = 0; i < kAccountClassCount; ++i) labels[i] = Pick(kClassLabels[i]);
  return labels;
}

// An unknown index falls back to label 0. For example, 20 in English gives "Not specified".
std::wstring AccountClassLabel(std::int32_t classIndex) {
  return Pick(kClassLabels[IsKnownClass(classIndex) ? classIndex : 0]);
}

// 11 is a known index, so it must be mapped before the range check. A stored 11 shows Martyr, and
// a save then writes 8, as the dialog test checks.
std::int32_t ClassButtonChoice(std::int32_t classIndex) {
  if (classIndex == 11) return 8;
  return IsKnownClass(classIndex) ? classIndex : 0;
}

// Returns 0 for out-of-range indexes and also for 0 and 10, which have no icon of their own.
int ClassIconResourceId(std::int32_t classIndex) {
  return IsKnownClass(classIndex) ? kClassIcons[classIndex] : 0;
}

// For example, login "hero" with no description and class 2 in English gives "hero  ·  Mage": a
// middle dot with two spaces on each side.
std::wstring AccountListText(const SavedAccount& account) {
  const std::wstring& name = account.description.empty() ? account.login : account.description;
  return name + L"  \u00B7  " + AccountClassLabel(account.classIndex);
}

// The record starts as a copy of the selected account, or as an empty new one. Login, description
// and class always come from the edits; the password changes only when one was typed. The
// credential check comes before the limit check, so a broken new entry at the limit reports
// kCredentials. copy is cleared first and newSelection is written only on success, so a refusal
// leaves copy empty and the selection as it was.
AccountSaveRefusal PrepareAccountSave(const std::vector<SavedAccount>& accounts,
                                      std::int32_t selectedIndex, const AccountEdits& edits,
                                      std::vector<SavedAccount>& copy, std::int32_t& newSelection) {
  copy.clear();
  const bool selected = selectedIndex >= 0 && static_cast<std::size_t>(selectedIndex) < accounts.size();
  SavedAccount record;
  if (selected) record = accounts[selectedIndex];
  record.login = edits.login;
  if (!edits.typedPassword.empty()) {
    record.password.Clear();
    // Longer than a password may be: refused below as a broken credential.
    if (!record.password.Append(edits.typedPassword.view())) record.password.Clear();
  }
  record.description = edits.description;
  record.classIndex = edits.classChoice;
  // Per the tests, an empty password is refused, as are a trailing blank, a colon, a quote and
  // 256-character fields. So a new account with nothing typed fails here.
  if (!IsValidCredential(record.login, record.password.view())) return AccountSaveRefusal::kCredentials;
  // Only a new account counts against the limit. The tests show 64 accounts refusing a new one
  // while index 63 can still be edited.
  if (!selected && accounts.size() >= kMaxSavedAccounts) return AccountSaveRefusal::kLimit;
  // The live list is copied only after both checks pass.
  copy = accounts;
  if (selected) {
    copy[selectedIndex] = std::move(record);
    newSelection = selectedIndex;
  } else {
    copy.push_back(std::move(record));
    // The appended record is last: with two accounts, newSelection becomes 2.
    newSelection = static_cast<std::int32_t>(copy.size()) - 1;
  }
  return AccountSaveRefusal::kNone;
}

// An out-of-range index, including -1, returns false and writes neither copy nor newSelection. The
// selection goes to the first account, not to a neighbour. Removing index 1 from a, b, c gives a,
// c with selection 0.
bool PrepareAccountRemoval(const std::vector<SavedAccount>& accounts, std::int32_t selectedIndex,
                           std::vector<SavedAccount>& copy, std::int32_t& newSelection) {
  if (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= accounts.size()) return false;
  copy = accounts;
  copy.erase(copy.begin() + selectedIndex);
  newSelection = copy.empty() ? -1 : 0;
  return true;
}

}  // namespace lumvik::launcher
