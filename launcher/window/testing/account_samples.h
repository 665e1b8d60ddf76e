// Saved accounts made in one line for the accounts dialog's tests, and the printable
// 255-character text that the credential rule just accepts.
#pragma once

#include <string>

#include "launcher/core/saved_accounts.h"

namespace lumvik::launcher::testing {

inline SavedAccount MakeAccount(const std::wstring& login, const std::wstring& password,
                                const std::wstring& description = L"", int classIndex = 0) {
  SavedAccount account;
  account.login = login;
  account.password.Append(password);
  account.description = description;
  account.classIndex = classIndex;
  return account;
}

// 0x21..0x7E in turn, without ':' and '"'.
inline std::wstring Printable255() {
  std::wstring s;
  for (int i = 0; s.size() < 255; ++i) {
    const wchar_t c = static_cast<wchar_t>(0x21 + i % 94);
    if (c != L':' && c != L'"') s += c;
  }
  return s;
}

}  // namespace lumvik::launcher::testing
