/*
 * Vets a folder before the launcher treats it as a client installation. The root is the folder's
 * final path, and a folder named update stands for its parent. Each path examined below the root
 * is first walked for links, which are refused. Then game data, resources, the executable's image
 * architecture, the install lock and the update journal are checked. Each public function clears
 * its error text and writes a full message when it returns false.
 */
#include "launcher/core/client_folder.h"

#include <windows.h>

#include "common/exclusive_lock.h"
#include "common/link_walk.h"
#include "common/text.h"
#include "launcher/core/client_layout.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/pe_check.h"
#include "launcher/core/text_helpers.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

const wchar_t kChooseFolder[] = L"Selecione a pasta principal do Gloam Reaches ou a pasta update.";
const wchar_t kIncomplete[] =
    L"Cliente incompleto: requer resources e realm.data em data ou nos três idiomas data/pt, "
    L"data/en e data/es.";

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Both codes mean absence: either the file is missing or one of its parent folders is.
bool IsNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The data part: one "data\realm.data", or all three language copies.
bool HasGameData(const std::wstring& root, std::wstring& error, bool& complete) {
  // A single data\realm.data settles completeness without looking at the language copies.
  complete = IsFile(JoinPath(root, L"data\\realm.data"));
  if (complete) return true;
  // Every language path is link-checked even after one copy is missing, so a link anywhere fails
  // the call rather than just marking the client incomplete.
  bool all = true;
  for (const wchar_t* language : {L"pt", L"en", L"es"}) {
    const std::wstring relative = std::wstring(L"data\\") + language + L"\\realm.data";
    if (!CheckNoLinks(root, relative, error)) return false;
    if (!IsFile(JoinPath(root, relative))) all = false;
  }
  complete = all;
  return true;
}

}  // namespace

std::wstring CanonicalClientRoot(const std::wstring& folder) {
  std::wstring root = FinalFolderPath(Trim(folder));
  if (!root.empty() && LowerCase(FileNamePart(root)) == L"update") {
    root = FinalFolderPath(ParentFolder(root));
  }
  return root;
}

std::wstring InstallDestinationRoot(const std::wstring& folder) { return FinalFolderPath(Trim(folder)); }

bool CheckNoLinks(const std::wstring& root, const std::wstring& relative, std::wstring& error) {
  error.clear();
  // Every reparse point below the root is refused; missing levels are looked past.
  const LinkWalkFault fault = WalkLinksBelow(root, relative, {Placeholders::kRefused, WalkOrder::kRootFirst});
  // A failed query reports the system code; a found link instead names the offending level.
  if (fault.kind == LinkWalkFault::Kind::kQueryFailed) {
    error = FormatWin32Error(L"Acessar caminho do cliente", fault.cause.SystemCode());
    return false;
  }
  if (fault) {
    error = L"Link ou junction não permitido neste caminho do cliente: " + Utf8ToWide(fault.level);
    return false;
  }
  return true;
}

bool ValidateClientFolder(const std::wstring& folder, std::wstring& canonicalRoot, std::wstring& error) {
  error.clear();
  canonicalRoot = CanonicalClientRoot(folder);
  // Empty covers a folder that cannot be opened; IsFolder also rejects a plain file.
  if (canonicalRoot.empty() || !IsFolder(canonicalRoot)) {
    error = kChooseFolder;
    return false;
  }
  // These link checks run before the existence tests, so a linked data or resources path is
  // refused rather than counted toward completeness.
  if (!CheckNoLinks(canonicalRoot, L"data\\realm.data", error)) return false;
  if (!CheckNoLinks(canonicalRoot, L"resources", error)) return false;
  bool complete = false;
  if (!HasGameData(canonicalRoot, error, complete)) return false;
  // resources must be a folder; a file with that name leaves the client incomplete.
  if (!complete || !IsFolder(JoinPath(canonicalRoot, L"resources"))) {
    error = kIncomplete;
    return false;
  }
  return true;
}

bool ValidateInstallation(const LauncherSettings& settings, std::wstring& error) {
  error.clear();
  if (!IsKnownArchitecture(settings.architecture)) {
    error = L"Arquitetura inválida.";
    return false;
  }
  std::wstring root;
  // root receives the canonical root, so the executable is found relative to that root, not to the
  // raw setting.
  if (!ValidateClientFolder(settings.root, root, error)) return false;
  const std::wstring executable = ClientExecutable(settings.architecture);
  if (!CheckNoLinks(root, executable, error)) return false;
  return CheckPeArchitecture(JoinPath(root, executable), ClientMachine(settings.architecture), error);
}

bool AcquireInstallLock(const std::wstring& root, UniqueFile& lock, std::wstring& error) {
  error.clear();
  // Emptied first, so after any failure the caller holds no lock.
  lock.reset();
  if (!CheckNoLinks(root, std::wstring(kInstallLockName), error)) return false;
  Result<ExclusiveLock> taken = TakeExclusiveLock(JoinPath(root, kInstallLockName));
  if (!taken.ok()) {
    error = FormatWin32Error(L"Instalação ocupada por atualização ou configuração", taken.error().SystemCode());
    return false;
  }
  lock = taken->TakeHandle();
  return true;
}

bool CheckNoPendingGameUpdate(const std::wstring& root, std::wstring& error) {
  error.clear();
  if (!CheckNoLinks(root, std::wstring(kGameUpdateJournal), error)) return false;
  const std::wstring path = JoinPath(root, kGameUpdateJournal);
  // Existence alone decides; the journal's content is never read.
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    error = L"Recupere a atualização interrompida antes de continuar.";
    return false;
  }
  // Read right after the failed attribute query. Not-found means no pending update, while any
  // other code is reported as an error.
  DWORD code = GetLastError();
  if (IsNotFound(code)) return true;
  error = FormatWin32Error(L"Verificar recuperação de atualização", code);
  return false;
}

}  // namespace lumvik::launcher
