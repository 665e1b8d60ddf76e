// Helper of the launcher core's crash-safety tests: one save of the saved-accounts file, so
// that the file-call seam can end it at any of its file calls.
//
//   accounts_save_probe <accounts file> <count>
//
// Saves count accounts "hero<i>" / "pw<i>". Exit code 0 on success, 1 on a failed save, 2 on
// a bad command line.
#include <string>
#include <vector>

#include "launcher/core/saved_accounts.h"

int wmain(int argc, wchar_t** argv) {
  using namespace lumvik::launcher;
  if (argc != 3) return 2;
  std::vector<SavedAccount> accounts(static_cast<std::size_t>(std::stoul(argv[2])));
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    accounts[i].login = L"hero" + std::to_wstring(i);
    accounts[i].password.Append(L"pw" + std::to_wstring(i));
  }
  return SaveSavedAccounts(argv[1], accounts) ? 0 : 1;
}
