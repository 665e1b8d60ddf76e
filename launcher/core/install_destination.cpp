// PrepareInstallDestination and its lexical rules.
#include "launcher/core/install_destination.h"

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <vector>

#include "common/handles.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/text_helpers.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

const wchar_t kChooseComplete[] =
    L"Escolha uma pasta completa para o jogo, por exemplo C:\\LumvikGames ou E:\\LumvikGames.";
const wchar_t kNoUpdateFolder[] =
    L"A pasta do jogo não pode se chamar update: escolha a pasta principal do jogo.";

std::atomic<std::int32_t> writeTestCounter{0};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Splits the text at separators from the given position on.
std::vector<std::wstring> SplitComponents(const std::wstring& text, std::size_t from) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (std::size_t i = from; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return parts;
}

// The length of the root name: "C:", "\\server\share", "\\?\C:" or "\\?\UNC\server\share";
// 0 when the text is not absolute (a drive form must have its separator too).
std::size_t RootNameLength(const std::wstring& text) {
  if (text.size() >= 3 && std::iswalpha(text[0]) && text[1] == L':' && IsSeparator(text[2])) return 2;
  if (text.size() < 3 || !IsSeparator(text[0]) || !IsSeparator(text[1])) return 0;
  const bool device = (text[2] == L'?' || text[2] == L'.') && text.size() > 3 && IsSeparator(text[3]);
  const std::size_t from = device ? 4 : 2;
  std::vector<std::wstring> parts = SplitComponents(text, from);
  std::size_t wanted = device ? (!parts.empty() && LowerCase(parts[0]) == L"unc" ? 3 : 1) : 2;
  if (parts.size() < wanted) return 0;
  std::size_t at = from, seen = 0;
  while (at < text.size() && seen < wanted) {
    while (at < text.size() && IsSeparator(text[at])) ++at;
    while (at < text.size() && !IsSeparator(text[at])) ++at;
    ++seen;
  }
  return at;
}

// The components behind the root after lexical normalisation ("." dropped, ".." taking one
// back, never above the root); false when the text is not absolute.
bool NormalFolderComponents(const std::wstring& text, std::vector<std::wstring>& components) {
  components.clear();
  const std::size_t rootName = RootNameLength(text);
  if (rootName == 0) return false;
  for (std::wstring& part : SplitComponents(text, rootName)) {
    if (part == L".") continue;
    if (part == L"..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(std::move(part));
  }
  return true;
}

// Creates and at once removes a file no one else can have made.
DWORD WriteTest(const std::wstring& folder) {
  const std::int32_t n = ++writeTestCounter;
  const std::wstring name = L".lumvik-write-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(n);
  UniqueFile probe(CreateFileW(JoinPath(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return probe ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

bool IsCompleteFolderPath(const std::wstring& trimmedText) {
  std::vector<std::wstring> components;
  return NormalFolderComponents(trimmedText, components) && !components.empty();
}

bool EndsInUpdateFolder(const std::wstring& trimmedText) {
  std::vector<std::wstring> components;
  return NormalFolderComponents(trimmedText, components) && !components.empty() &&
         LowerCase(components.back()) == L"update";
}

bool PrepareInstallDestination(const std::wstring& folder, std::wstring& root, std::wstring& error) {
  error.clear();
  root.clear();
  const std::wstring text = Trim(folder);
  if (!IsCompleteFolderPath(text)) {
    error = kChooseComplete;
    return false;
  }
  // A root named "update" would be read back as its parent, so the client would land one
  // level above the folder the player chose.
  if (EndsInUpdateFolder(text)) {
    error = kNoUpdateFolder;
    return false;
  }
  if (!file_ops::CreateFolderTree(text)) {
    error = FormatWin32Error(L"Criar pasta do jogo: " + text, GetLastError());
    return false;
  }
  // The root that will be stored is what the checks below must hold for: the folder as the
  // system resolves it, which a link may have moved.
  const std::wstring resolved = InstallDestinationRoot(text);
  if (resolved.empty() || !IsCompleteFolderPath(resolved)) {
    error = kChooseComplete;
    return false;
  }
  if (CanonicalClientRoot(resolved) != resolved) {
    error = kNoUpdateFolder;
    return false;
  }
  if (DWORD code = WriteTest(resolved); code != ERROR_SUCCESS) {
    error = FormatWin32Error(L"Gravar na pasta do jogo: " + text, code);
    return false;
  }
  root = resolved;
  return true;
}

}  // namespace lumvik::launcher
