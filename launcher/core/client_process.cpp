#include "launcher/core/client_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "common/handles.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/client_layout.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/text_helpers.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

constexpr DWORD kImagePathCapacity = 32768;

// The image path with its folder resolved to the final path when the folder opens.
std::wstring ResolvedImagePath(const std::wstring& image) {
  std::size_t pos = image.find_last_of(L"\\/");
  if (pos == std::wstring::npos) return image;
  const std::wstring folder = FinalFolderPath(ImageFolder(image));
  return folder.empty() ? image : JoinPath(folder, std::wstring_view(image).substr(pos + 1));
}

// One snapshot entry: true with answer set when the scan ends here.
bool CheckEntry(const std::wstring& root, const PROCESSENTRY32W& entry, std::vector<wchar_t>& buffer,
                bool& running, std::wstring& error) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
  if (!process) {
    DWORD code = GetLastError();
    if (code == ERROR_INVALID_PARAMETER) return false;  // gone since the snapshot
    error = FormatWin32Error(L"Verificar cliente em execução", code);
    return true;
  }
  DWORD size = kImagePathCapacity;
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) {
    error = FormatWin32Error(L"Ler caminho do cliente em execução", GetLastError());
    return true;
  }
  running = ImageBelowRoot(root, ResolvedImagePath(std::wstring(buffer.data(), size)));
  return running;
}

}  // namespace

std::wstring ImageFolder(const std::wstring& imagePath) {
  std::size_t pos = imagePath.find_last_of(L"\\/");
  if (pos == std::wstring::npos) return {};
  if (pos == 2 && imagePath[1] == L':') return imagePath.substr(0, 3);
  return imagePath.substr(0, pos);
}

bool ImageBelowRoot(const std::wstring& root, const std::wstring& imagePath) {
  // Compared without the root's trailing separators, which a drive root ("D:\") keeps: the
  // image must have one right after the root's last component.
  std::wstring r = LowerCase(root);
  while (!r.empty() && (r.back() == L'\\' || r.back() == L'/')) r.pop_back();
  if (r.empty()) return false;
  const std::wstring image = LowerCase(imagePath);
  if (image.size() <= r.size() + 1 || image.compare(0, r.size(), r) != 0) return false;
  const wchar_t after = image[r.size()];
  return after == L'\\' || after == L'/';
}

bool IsClientRunning(const std::wstring& root, std::wstring& error) {
  error.clear();
  const std::wstring canonical = CanonicalClientRoot(root);
  if (canonical.empty()) {
    error = L"Pasta do cliente não está acessível.";
    return false;
  }
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    error = FormatWin32Error(L"Enumerar processos", GetLastError());
    return false;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::vector<wchar_t> buffer(kImagePathCapacity);
  const DWORD self = GetCurrentProcessId();
  BOOL more = Process32FirstW(snapshot.get(), &entry);
  while (more) {
    bool running = false;
    if (entry.th32ProcessID != self && IsClientProcessName(entry.szExeFile) &&
        CheckEntry(canonical, entry, buffer, running, error)) {
      return running;
    }
    more = Process32NextW(snapshot.get(), &entry);
  }
  if (DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) {
    error = FormatWin32Error(L"Finalizar enumeração de processos", code);
  }
  return false;
}

}  // namespace lumvik::launcher
