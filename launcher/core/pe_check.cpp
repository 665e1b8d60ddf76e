/*
 * Opens the file, reads the DOS header to learn where the PE header lies, seeks there and reads
 * the PE head, then leaves the verdict to the parsers and ExecutableImage. A failure before the
 * offset is known reports the file as no PE. Every later failure, including a failed seek, a short
 * read or a bad signature, reports an architecture mismatch.
 */
#include "launcher/core/pe_check.h"

#include <windows.h>

#include "common/handles.h"
#include "internal/game/pe.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

// Reads up to n bytes at the current position; the bytes actually read.
bool ReadUpTo(HANDLE file, std::size_t n, std::string& out) {
  out.assign(n, '\0');
  DWORD got = 0;
  if (!ReadFile(file, out.data(), static_cast<DWORD>(n), &got, nullptr)) return false;
  // A short file leaves fewer bytes here, and the parsers decide whether that is enough.
  out.resize(got);
  return true;
}

const wchar_t kNotPe[] = L"Executável PE inválido.";
const wchar_t kMismatch[] = L"A arquitetura real do executável não corresponde à opção selecionada.";

}  // namespace

bool CheckPeArchitecture(const std::wstring& path, std::uint16_t machine, std::wstring& error) {
  error.clear();
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // An open failure carries the system error code, for example 2 for a missing file.
    error = FormatWin32Error(L"Ler executável do cliente", GetLastError());
    return false;
  }
  std::string dos;
  std::uint32_t offset = 0;
  if (!ReadUpTo(file.get(), game::kDosHeaderSize, dos) || !game::ParseDosHeader(dos, &offset)) {
    error = kNotPe;
    return false;
  }
  LARGE_INTEGER at;
  at.QuadPart = offset;
  std::string bytes;
  game::PeHead head;
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) || !ReadUpTo(file.get(), game::kPeHeadSize, bytes) ||
      !game::ParsePeHead(bytes, &head) || !game::ExecutableImage(head.machine, head.characteristics, head.kind, machine)) {
    error = kMismatch;
    return false;
  }
  return true;
}

}  // namespace lumvik::launcher
