#include "launcher/core/ini_file_io.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>

#include "common/handles.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/stale_temporaries.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

std::atomic<std::uint32_t> tempNameCounter{0};

constexpr wchar_t kReplaceContext[] = L"Substituir configuração preservando o original";
constexpr wchar_t kWouldExceedLimit[] = L"Arquivo de configuração excederia 4 MiB; o arquivo atual foi mantido.";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// ReplaceFileW failed after it may have moved the target away. The new bytes are in the
// temporary file and, with a backup, the old ones may be in the backup: put one of them in
// place, and keep the temporary file unless the old content is back where it was.
void RecoverInterruptedReplace(const std::wstring& target, const std::wstring& temporary,
                               const std::wstring& backup) {
  if (Exists(target)) {
    file_ops::Delete(temporary);
    return;
  }
  if (file_ops::Move(temporary, target, MOVEFILE_WRITE_THROUGH)) return;
  if (!backup.empty() && Exists(backup) && file_ops::Move(backup, target, MOVEFILE_WRITE_THROUGH)) {
    file_ops::Delete(temporary);
  }
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::string& bytes, bool missingOk, std::wstring& error) {
  bytes.clear();
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    if (missingOk && IsMissing(code)) return true;
    error = FormatWin32Error(L"Ler " + path, code);
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    error = FormatWin32Error(L"Ler tamanho do arquivo", GetLastError());
    return false;
  }
  if (size.QuadPart > static_cast<LONGLONG>(kMaxIniFileBytes)) {
    error = L"Arquivo de configuração excede 4 MiB.";
    return false;
  }
  if (size.QuadPart == 0) return true;
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    const DWORD code = read != bytes.size() && GetLastError() == 0 ? ERROR_HANDLE_EOF : GetLastError();
    bytes.clear();
    error = FormatWin32Error(L"Ler configuração completa", code);
    return false;
  }
  return true;
}

void RemoveStaleTemporaries(const std::wstring& target) { RemoveStaleTemporaries(target, L".lumvik-", L'-'); }

bool WriteConfigAtomically(const std::wstring& target, const std::string& bytes, bool keepBackup,
                           std::wstring& error) {
  // A file that ReadWholeFile would refuse is never written: the next load would fail and take
  // every setting with it (an 8-bit file rewritten as UTF-16 doubles in size).
  if (bytes.size() > kMaxIniFileBytes) {
    error = kWouldExceedLimit;
    return false;
  }
  const std::uint32_t n = ++tempNameCounter;
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(n);
  const std::wstring temporary = target + L".lumvik-" + suffix + L".tmp";
  const std::wstring backup = keepBackup ? target + L".lumvik-" + suffix + L".bak" : std::wstring();

  UniqueFile file(file_ops::CreateForWriting(temporary, GENERIC_WRITE, 0, CREATE_NEW));
  if (!file) {
    error = FormatWin32Error(L"Criar configuração temporária", GetLastError());
    return false;
  }
  if ((!bytes.empty() && !file_ops::WriteAll(file.get(), bytes.data(), bytes.size())) ||
      !file_ops::Flush(file.get())) {
    const DWORD code = GetLastError();
    file.reset();
    file_ops::Delete(temporary);
    error = FormatWin32Error(L"Gravar configuração temporária", code);
    return false;
  }
  file.reset();

  bool placed = false;
  DWORD code = 0;
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    placed = file_ops::Replace(target, temporary, backup, 0);
    code = placed ? 0 : GetLastError();
  } else if (code = GetLastError(); IsMissing(code)) {
    placed = file_ops::Move(temporary, target, MOVEFILE_WRITE_THROUGH);
    code = placed ? 0 : GetLastError();
  }
  if (placed) {
    // Only now are temporaries of ended processes superseded: one of them may be the only copy
    // of a content that a failed replacement could not put in place.
    RemoveStaleTemporaries(target);
    return true;
  }
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    RecoverInterruptedReplace(target, temporary, backup);
  } else {
    file_ops::Delete(temporary);
  }
  error = FormatWin32Error(kReplaceContext, code);
  return false;
}

}  // namespace lumvik::launcher
