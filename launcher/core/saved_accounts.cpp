// The accounts file: read, unprotect and parse; build, protect and replace whole.
#include "launcher/core/saved_accounts.h"

#include <windows.h>
#include <dpapi.h>

#include "common/durable_write.h"
#include "common/handles.h"
#include "common/text.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/stale_temporaries.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/path_helpers.h"

namespace lumvik::launcher {
namespace {

// 1 MiB. On load, a file of 0 bytes or above this size is refused.
constexpr DWORD kMaxFileSize = 1024 * 1024;
const wchar_t kBlobDescription[] = L"Lumvik saved accounts";

// Zeroes and frees the plain text on every way out of a scope.
class PlainGuard {
 public:
  // Holds a reference, so the buffer must outlive the guard. Declared after its buffer, the guard
  // is destroyed first, while the buffer still exists.
  explicit PlainGuard(PlainBytes& bytes) : bytes_(bytes) {}
  ~PlainGuard() { ZeroAndFree(bytes_); }
  PlainGuard(const PlainGuard&) = delete;
  PlainGuard& operator=(const PlainGuard&) = delete;

 private:
  PlainBytes& bytes_;
};

// missing is set only for "file not found" and "path not found", so the caller can tell a first
// run from a file it cannot read. A bad size or a short read returns false with missing false.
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
  // An empty file counts as damaged, not missing.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 1 || size.QuadPart > kMaxFileSize) return false;
  blob.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  return ReadFile(file.get(), blob.data(), static_cast<DWORD>(blob.size()), &got, nullptr) &&
         got == blob.size();
}

std::wstring TemporaryPath(const std::wstring& path) {
  // The process id and tick count keep the temporaries of separate saves apart.
  return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64()) +
         L".tmp";
}

}  // namespace

// accounts.dat lies next to the settings file.
std::wstring AccountsFilePath() { return JoinPath(ParentFolder(launcherPaths.configPath), L"accounts.dat"); }

bool ProtectAccountsBytes(const PlainBytes& plain, std::vector<unsigned char>& blob) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
  if (!CryptProtectData(&in, kBlobDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  // The output the system allocated is copied, then released with LocalFree.
  blob.assign(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool UnprotectAccountsBytes(const std::vector<unsigned char>& blob, PlainBytes& plain) {
  // Any earlier plain text is wiped first, so a failed unprotect leaves plain empty.
  ZeroAndFree(plain);
  DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  // Reserving exactly cbData keeps assign from reallocating, so no copy of the plain text is left
  // behind in a freed buffer.
  plain.reserve(out.cbData);
  plain.assign(out.pbData, out.pbData + out.cbData);
  // The system's copy of the plain text is wiped before it is freed.
  WipeBytes(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool LoadSavedAccounts(const std::wstring& path, std::vector<SavedAccount>& accounts) {
  accounts.clear();
  std::vector<unsigned char> blob;
  PlainBytes plain;
  // The protected blob is wiped on the way out as well.
  PlainGuard blobGuard(blob);
  PlainGuard plainGuard(plain);
  bool missing = false;
  // A missing file is a success with no accounts, and any other read failure is false.
  if (!ReadAccountsFile(path, blob, missing)) return missing;
  if (!UnprotectAccountsBytes(blob, plain)) return false;
  return ParseAccountsPlainText(plain, accounts);
}

bool SaveSavedAccounts(const std::wstring& path, const std::vector<SavedAccount>& accounts) {
  PlainBytes plain;
  PlainGuard plainGuard(plain);
  std::vector<unsigned char> blob;
  if (!BuildAccountsPlainText(accounts, plain) || !ProtectAccountsBytes(plain, blob)) return false;
  // Never a file that the load refuses by its size. The record limits keep the blob far below it
  // (64 full records are under 100 KiB of plain text), so this only guards that relation.
  if (blob.empty() || blob.size() > kMaxFileSize) return false;
  // The stale-temporary cleanup runs before this save's temporary exists, so it cannot remove it.
  if (!file_ops::CreateFolderTree(ParentFolder(path))) return false;
  RemoveStaleTemporaries(path, L".", L'.');
  const std::wstring temporary = TemporaryPath(path);
  // CREATE_NEW fails if the name is already taken rather than writing into an existing file.
  UniqueFile file(file_ops::CreateForWriting(temporary, GENERIC_WRITE, 0, CREATE_NEW));
  if (!file) return false;
  // Every step a file call of the launcher's own, on its own names.
  auto checked = [](bool ok) { return ok ? Error() : Error::System(GetLastError()); };
  DurableWriteSteps steps;
  steps.write = [&](HANDLE f, std::string_view, std::string_view data) {
    return checked(file_ops::WriteAll(f, data.data(), data.size()));
  };
  steps.flush = [&](HANDLE f, std::string_view) { return checked(file_ops::Flush(f)); };
  // The UTF-8 names passed in are ignored. The wide temporary and path captured here are the ones
  // moved.
  steps.replace = [&](std::string_view, std::string_view) {
    return checked(file_ops::Move(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  };
  steps.remove = [&](std::string_view) { file_ops::Delete(temporary); };
  const std::string_view bytes(reinterpret_cast<const char*>(blob.data()), blob.size());
  // The returned Error is empty on success, so its negation reports whether the save worked.
  return !ReplaceDurably(std::move(file), WideToUtf8(temporary), WideToUtf8(path), bytes, steps);
}

}  // namespace lumvik::launcher
