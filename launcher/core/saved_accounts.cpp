// The accounts file: read, unprotect and parse; build, protect and replace whole.
#include "launcher/core/saved_accounts.h"

#include <windows.h>
#include <dpapi.h>

#include "common/handles.h"
#include "launcher/core/folder_tree.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/path_helpers.h"

namespace lumvik::launcher {
namespace {

constexpr DWORD kMaxFileSize = 1024 * 1024;
const wchar_t kBlobDescription[] = L"Lumvik saved accounts";

// Zeroes and frees the plain text on every way out of a scope.
class PlainGuard {
 public:
  explicit PlainGuard(PlainBytes& bytes) : bytes_(bytes) {}
  ~PlainGuard() { ZeroAndFree(bytes_); }
  PlainGuard(const PlainGuard&) = delete;
  PlainGuard& operator=(const PlainGuard&) = delete;

 private:
  PlainBytes& bytes_;
};

bool ReadAccountsFile(const std::wstring& path, std::vector<unsigned char>& blob, bool& missing) {
  missing = false;
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD code = GetLastError();
    missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 1 || size.QuadPart > kMaxFileSize) return false;
  blob.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  return ReadFile(file.get(), blob.data(), static_cast<DWORD>(blob.size()), &got, nullptr) &&
         got == blob.size();
}

std::wstring TemporaryPath(const std::wstring& path) {
  return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64()) +
         L".tmp";
}

bool WriteAll(HANDLE file, const std::vector<unsigned char>& bytes) {
  DWORD wrote = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
         wrote == bytes.size() && FlushFileBuffers(file);
}

}  // namespace

std::wstring AccountsFilePath() { return JoinPath(ParentFolder(launcherPaths.configPath), L"accounts.dat"); }

bool ProtectAccountsBytes(const PlainBytes& plain, std::vector<unsigned char>& blob) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, kBlobDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  blob.assign(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool UnprotectAccountsBytes(const std::vector<unsigned char>& blob, PlainBytes& plain) {
  ZeroAndFree(plain);
  DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  plain.reserve(out.cbData);
  plain.assign(out.pbData, out.pbData + out.cbData);
  WipeBytes(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool LoadSavedAccounts(const std::wstring& path, std::vector<SavedAccount>& accounts) {
  accounts.clear();
  std::vector<unsigned char> blob;
  PlainBytes plain;
  PlainGuard blobGuard(blob);
  PlainGuard plainGuard(plain);
  bool missing = false;
  if (!ReadAccountsFile(path, blob, missing)) return missing;
  if (!UnprotectAccountsBytes(blob, plain)) return false;
  return ParseAccountsPlainText(plain, accounts);
}

bool SaveSavedAccounts(const std::wstring& path, const std::vector<SavedAccount>& accounts) {
  PlainBytes plain;
  PlainGuard plainGuard(plain);
  std::vector<unsigned char> blob;
  if (!BuildAccountsPlainText(accounts, plain) || !ProtectAccountsBytes(plain, blob)) return false;
  if (CreateFolderTree(ParentFolder(path)) != ERROR_SUCCESS) return false;
  const std::wstring temporary = TemporaryPath(path);
  UniqueFile file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!file) return false;
  bool written = WriteAll(file.get(), blob);
  file.reset();
  if (!written || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace lumvik::launcher
