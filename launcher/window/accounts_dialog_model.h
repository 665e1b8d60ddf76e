// The saved-accounts dialog apart from its window: its state, control table, class labels and
// icons, list texts, and the edits of the list that a save or a removal makes. Nothing here
// touches a window, so it is tested directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/saved_accounts.h"
#include "launcher/core/secret_text.h"

namespace lumvik::launcher {

inline constexpr int IDC_ACCOUNT_LIST = 3000;
inline constexpr int IDC_ACCOUNT_LOGIN = 3001;
inline constexpr int IDC_ACCOUNT_PASSWORD = 3002;
inline constexpr int IDC_ACCOUNT_DESCRIPTION = 3003;
inline constexpr int IDC_ACCOUNT_CLASS = 3004;
inline constexpr int IDC_ACCOUNT_ADD = 3005;
inline constexpr int IDC_ACCOUNT_SAVE = 3006;
inline constexpr int IDC_ACCOUNT_REMOVE = 3007;
inline constexpr int IDC_PLAY_WITH_ACCOUNT = 3008;
inline constexpr int IDC_PLAY_WITHOUT_ACCOUNT = 3009;
inline constexpr int IDC_ACCOUNTS_CLOSE = 3010;

// What the dialog hands back to the main action.
enum AccountChoice : std::int32_t {
  kAccountChoiceClosed = 0,       // closed or cancelled
  kAccountChoicePlayWithout = 1,  // play without a saved account
  kAccountChoicePlayWith = 2,     // play with the chosen account
};

struct AccountsDialogState {
  AccountsDialogState() = default;
  AccountsDialogState(const AccountsDialogState&) = delete;
  AccountsDialogState& operator=(const AccountsDialogState&) = delete;
  // The chosen copy's password is zeroed first; the list goes after it, each password zeroed
  // by its own buffer.
  ~AccountsDialogState() { chosen.password.Clear(); }

  std::vector<SavedAccount> accounts;  // the live list, in file order
  SavedAccount chosen;                 // copied out by play with the selected account
  std::int32_t selectedIndex = -1;     // -1: a new account is being entered
  std::int32_t result = kAccountChoiceClosed;
  std::int32_t classChoice = 0;        // shown on the class button, stored by the next save
  bool closed = false;                 // set when the window is destroyed
  bool playMode = false;               // shows the two play buttons

  bool HasSelection() const {
    return selectedIndex >= 0 && static_cast<std::size_t>(selectedIndex) < accounts.size();
  }
};

// One text in the three interface languages, picked with PickText.
struct TextTriple {
  const wchar_t* pt;
  const wchar_t* en;
  const wchar_t* es;
};
std::wstring Pick(const TextTriple& text);

inline constexpr int kAccountClassCount = 12;
// The 12 class labels in the interface language.
std::array<std::wstring, kAccountClassCount> AccountClassLabels();
// The label of a stored class index: 12 or more (and anything negative) uses label 0.
std::wstring AccountClassLabel(std::int32_t classIndex);
// The class a stored index shows on the class button: 11 (the second Martyr) as 8, 12 or
// more as 0.
std::int32_t ClassButtonChoice(std::int32_t classIndex);
// The RCDATA PNG of a class index, or 0 where the small logo stands in.
int ClassIconResourceId(std::int32_t classIndex);
// "<description, or the login when empty>  ·  <class label>".
std::wstring AccountListText(const SavedAccount& account);

enum class AccountSaveRefusal { kNone, kCredentials, kLimit };

// What the edits hold when save is pressed. An empty typed password keeps the selected
// account's password (a new account's stays empty).
struct AccountEdits {
  std::wstring login;
  SecretText typedPassword;
  std::wstring description;
  std::int32_t classChoice = 0;
};

// Builds in copy the list that the save must write: the edited record appended (new account)
// or put in place of the selected one. newSelection is where the selection goes once that
// list is saved; the caller applies it only then. On a refusal copy is left empty.
AccountSaveRefusal PrepareAccountSave(const std::vector<SavedAccount>& accounts,
                                      std::int32_t selectedIndex, const AccountEdits& edits,
                                      std::vector<SavedAccount>& copy, std::int32_t& newSelection);

// The list without the selected account; newSelection 0, or -1 when the list is then empty.
// False, copy untouched, without a selection.
bool PrepareAccountRemoval(const std::vector<SavedAccount>& accounts, std::int32_t selectedIndex,
                           std::vector<SavedAccount>& copy, std::int32_t& newSelection);

}  // namespace lumvik::launcher
