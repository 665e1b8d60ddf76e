/*
 * Carries out the saved-accounts dialog's commands. A list selection fills the edits and an Add
 * clears them. The class button opens an owner-drawn popup menu. Save and Remove build an altered
 * copy of the account list, write that copy to the accounts file, and only then swap it in and
 * refill the list. The play buttons set state.result and destroy the window, which ends the
 * dialog's modal loop. Any edit or class change disables playing until a selection refreshes the
 * fields.
 */
#include "launcher/window/accounts_dialog_commands.h"

#include <vector>

#include "launcher/window/accounts_dialog.h"
#include "launcher/window/accounts_dialog_texts.h"
#include "launcher/window/main_window_helpers.h"

namespace lumvik::launcher {
namespace {

// Appended to the class button's label as a drop-down mark.
constexpr wchar_t kMenuMark[] = L"  \u25BE";

HWND Child(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// The edit's text straight into a password buffer; the temporary copy is zeroed at once.
SecretText ReadSecretText(HWND edit) {
  // An empty or unreadable edit gives an empty SecretText without allocating a buffer.
  const int length = GetWindowTextLengthW(edit);
  SecretText text(static_cast<std::size_t>(length > 0 ? length : 0));
  if (length <= 0) return text;
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  const int got = GetWindowTextW(edit, buffer.data(), length + 1);
  // Only the characters actually copied are appended; a failed read appends nothing.
  text.Append(std::wstring_view(buffer.data(), got > 0 ? got : 0));
  // Wipes the whole buffer, terminator included, so no plain copy of the password outlives the
  // call.
  WipeBytes(buffer.data(), buffer.size() * sizeof(wchar_t));
  return text;
}

void SetClassChoice(HWND dialog, AccountsDialogState& state, int classIndex) {
  state.classChoice = classIndex;
  SetWindowTextW(Child(dialog, IDC_ACCOUNT_CLASS), (AccountClassLabel(classIndex) + kMenuMark).c_str());
}

// Saves the whole copy; only then does it become the list and the selection move.
void CommitAccounts(HWND dialog, AccountsDialogState& state, std::vector<SavedAccount>& copy, int newSelection) {
  if (!SaveSavedAccounts(AccountsFilePath(), copy)) {
    ShowAccountsWarning(dialog, Pick(accounts_text::kSaveFailed));
    return;
  }
  state.accounts.swap(copy);  // the old list goes with the copy, passwords zeroed
  FillAccountList(dialog, state, newSelection);
}

void SaveAccount(HWND dialog, AccountsDialogState& state) {
  // The class comes from the state, not from a control, because the class button only shows it.
  AccountEdits edits{ReadDialogText(dialog, IDC_ACCOUNT_LOGIN), ReadSecretText(Child(dialog, IDC_ACCOUNT_PASSWORD)),
                     ReadDialogText(dialog, IDC_ACCOUNT_DESCRIPTION), state.classChoice};
  std::vector<SavedAccount> copy;
  int newSelection = state.selectedIndex;
  const AccountSaveRefusal refusal = PrepareAccountSave(state.accounts, state.selectedIndex, edits, copy, newSelection);
  // The typed password is cleared right after preparation, on every outcome.
  edits.typedPassword.Clear();
  if (refusal == AccountSaveRefusal::kCredentials) {
    ShowAccountsWarning(dialog, Pick(accounts_text::kCredentialsWarning));
    return;
  }
  if (refusal == AccountSaveRefusal::kLimit) {
    ShowAccountsWarning(dialog, Pick(accounts_text::kLimitWarning));
    return;
  }
  CommitAccounts(dialog, state, copy, newSelection);
}

void RemoveAccount(HWND dialog, AccountsDialogState& state) {
  // Needs a selection and a confirmation whose default answer is No.
  if (!state.HasSelection()) return;
  const std::wstring question = Pick(accounts_text::kRemoveQuestion);
  const std::wstring caption = Pick(accounts_text::kRemoveCaption);
  if (ModalMessageBox(dialog, question, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  std::vector<SavedAccount> copy;
  int newSelection = -1;
  if (PrepareAccountRemoval(state.accounts, state.selectedIndex, copy, newSelection)) {
    CommitAccounts(dialog, state, copy, newSelection);
  }
}

void ChooseClass(HWND dialog, AccountsDialogState& state) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  // Index 11, the second Martyr, is never offered.
  for (int i = 0; i <= 10; ++i) {
    AppendMenuW(menu, MF_OWNERDRAW | (i == state.classChoice ? MF_CHECKED : MF_UNCHECKED), i + 1,
                reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(i)));
  }
  RECT button{};
  GetWindowRect(Child(dialog, IDC_ACCOUNT_CLASS), &button);
  const int choice = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                     button.left, button.bottom, 0, dialog, nullptr));
  DestroyMenu(menu);
  if (choice <= 0) return;
  SetClassChoice(dialog, state, choice - 1);
  // A changed class counts as an unsaved edit, so the account cannot be played.
  EnableWindow(Child(dialog, IDC_PLAY_WITH_ACCOUNT), FALSE);
}

}  // namespace

std::wstring ReadDialogText(HWND dialog, int id) {
  HWND child = Child(dialog, id);
  const int length = GetWindowTextLengthW(child);
  if (length <= 0) return {};
  // Allocated with room for the terminator, then cut to the count actually copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), length + 1)));
  return text;
}

void ShowAccountsWarning(HWND dialog, const std::wstring& text) {
  const std::wstring caption = Pick(accounts_text::kCaption);
  ModalMessageBox(dialog, text, caption, MB_OK | MB_ICONWARNING);
}

void FillAccountList(HWND dialog, AccountsDialogState& state, int index) {
  HWND list = Child(dialog, IDC_ACCOUNT_LIST);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const SavedAccount& account : state.accounts) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AccountListText(account).c_str()));
  }
  // An index of -1 passed as WPARAM clears the list selection.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowSelectedAccount(dialog, state, index);
}

void ShowSelectedAccount(HWND dialog, AccountsDialogState& state, int index) {
  state.selectedIndex = index;
  const bool selected = state.HasSelection();
  // The selected index stays in state.selectedIndex even when it selects nothing, and
  // state.HasSelection decides which case applies.
  const SavedAccount* account = selected ? &state.accounts[index] : nullptr;
  SetDlgItemTextW(dialog, IDC_ACCOUNT_LOGIN, account ? account->login.c_str() : L"");
  SetDlgItemTextW(dialog, IDC_ACCOUNT_DESCRIPTION, account ? account->description.c_str() : L"");
  // A stored password is never put back on screen.
  SetDlgItemTextW(dialog, IDC_ACCOUNT_PASSWORD, L"");
  // The stored class index goes through ClassButtonChoice before it is shown; with no account the
  // choice is 0.
  SetClassChoice(dialog, state, account ? ClassButtonChoice(account->classIndex) : 0);
  EnableWindow(Child(dialog, IDC_ACCOUNT_REMOVE), selected);
  EnableWindow(Child(dialog, IDC_PLAY_WITH_ACCOUNT), selected);
}

void HandleAccountsCommand(HWND dialog, AccountsDialogState& state, int id, int notification) {
  switch (id) {
    case IDC_ACCOUNT_LOGIN:
    case IDC_ACCOUNT_PASSWORD:
    case IDC_ACCOUNT_DESCRIPTION:
      // An account with unsaved edits cannot be played.
      if (notification == EN_CHANGE) EnableWindow(Child(dialog, IDC_PLAY_WITH_ACCOUNT), FALSE);
      return;
    case IDC_ACCOUNT_LIST:
      if (notification == LBN_SELCHANGE) {
        // LB_GETCURSEL gives -1 when no row is selected, which clears the fields.
        ShowSelectedAccount(dialog, state, static_cast<int>(SendMessageW(Child(dialog, id), LB_GETCURSEL, 0, 0)));
      }
      return;
    case IDC_ACCOUNT_ADD:
      SendMessageW(Child(dialog, IDC_ACCOUNT_LIST), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      ShowSelectedAccount(dialog, state, -1);
      SetFocus(Child(dialog, IDC_ACCOUNT_LOGIN));
      return;
    case IDC_ACCOUNT_CLASS:
      ChooseClass(dialog, state);
      return;
    case IDC_ACCOUNT_SAVE:
      SaveAccount(dialog, state);
      return;
    case IDC_ACCOUNT_REMOVE:
      RemoveAccount(dialog, state);
      return;
    case IDC_PLAY_WITH_ACCOUNT:
      if (!state.HasSelection()) return;
      // A copy, so that the chosen account outlives the list once the dialog is gone.
      state.chosen = state.accounts[state.selectedIndex];
      state.result = kAccountChoicePlayWith;
      DestroyWindow(dialog);
      return;
    case IDC_PLAY_WITHOUT_ACCOUNT:
      state.result = kAccountChoicePlayWithout;
      DestroyWindow(dialog);
      return;
    case IDC_ACCOUNTS_CLOSE:
    // Escape-style closes leave state.result as it was.
    case IDCANCEL:
      DestroyWindow(dialog);
      return;
    default:
      return;
  }
}

}  // namespace lumvik::launcher
