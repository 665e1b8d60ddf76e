// The saved-accounts store: logins the player saved, in "accounts.dat" beside the launcher's
// configuration, protected for the current Windows user. No function here makes an error
// text: the accounts dialog shows its own messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/secret_text.h"

namespace lumvik::launcher {

struct SavedAccount {
  std::wstring login;
  SecretText password;  // wiped when the account goes
  std::wstring description;
  std::int32_t classIndex = 0;
};

inline constexpr std::size_t kMaxSavedAccounts = 64;
inline constexpr std::size_t kMaxAccountText = 255;
inline constexpr std::int32_t kMaxClassIndex = 32;
// " user:" + login + " pwd:" + password at their longest.
inline constexpr std::size_t kLaunchArgumentsCapacity = 6 + kMaxAccountText + 5 + kMaxAccountText;

// The folder of the configuration file joined with "accounts.dat".
std::wstring AccountsFilePath();

// Each 1..255 characters in 0x21..0x7E, neither ':' nor '"'.
bool IsValidCredential(std::wstring_view login, std::wstring_view password);
// " user:<login> pwd:<password>" into out (emptied first); false when the credential rule fails.
bool AccountLaunchArguments(const SavedAccount& account, SecretText& out);

// The list is emptied first and filled only on success; a missing file is an empty list.
bool LoadSavedAccounts(const std::wstring& path, std::vector<SavedAccount>& accounts);
// Refuses, writing nothing, any list that a load would refuse; the previous file survives
// every failure.
bool SaveSavedAccounts(const std::wstring& path, const std::vector<SavedAccount>& accounts);

// The plain text inside the protected file ("OCA1", count, records).
using PlainBytes = std::vector<unsigned char>;
// Zeroes every byte, then frees the storage.
void ZeroAndFree(PlainBytes& buffer);
bool ParseAccountsPlainText(const PlainBytes& plain, std::vector<SavedAccount>& accounts);
// Reserves the exact size once, so no partial copy of a password is left by a reallocation.
bool BuildAccountsPlainText(const std::vector<SavedAccount>& accounts, PlainBytes& plain);

// The current user's data protection, as the file uses it.
bool ProtectAccountsBytes(const PlainBytes& plain, std::vector<unsigned char>& blob);
bool UnprotectAccountsBytes(const std::vector<unsigned char>& blob, PlainBytes& plain);

}  // namespace lumvik::launcher
