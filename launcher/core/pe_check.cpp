#include "launcher/core/pe_check.h"

#include <windows.h>

#include "common/handles.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeBytes = 4 + 20 + 2;  // signature, file header, optional-header magic
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kDll = 0x2000;

std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t Dword(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Word(bytes, at)) |
         (static_cast<std::uint32_t>(Word(bytes, at + 2)) << 16);
}

// Reads up to n bytes at the current position; the bytes actually read.
bool ReadUpTo(HANDLE file, std::size_t n, std::string& out) {
  out.assign(n, '\0');
  DWORD got = 0;
  if (!ReadFile(file, out.data(), static_cast<DWORD>(n), &got, nullptr)) return false;
  out.resize(got);
  return true;
}

const wchar_t kNotPe[] = L"Executável PE inválido.";
const wchar_t kMismatch[] = L"A arquitetura real do executável não corresponde à opção selecionada.";

}  // namespace

bool ParseDosHeader(std::string_view firstBytes, std::uint32_t* peOffset) {
  if (firstBytes.size() != kDosHeaderSize || Word(firstBytes, 0) != 0x5A4D) return false;
  *peOffset = Dword(firstBytes, 60);
  return *peOffset >= kDosHeaderSize;
}

bool PeHeadersMatch(std::string_view peBytes, std::uint16_t machine) {
  if (peBytes.size() < kPeBytes || peBytes.substr(0, 4) != std::string_view("PE\0\0", 4)) {
    return false;
  }
  const std::uint16_t fileMachine = Word(peBytes, 4);
  const std::uint16_t characteristics = Word(peBytes, 4 + 18);
  const std::uint16_t magic = Word(peBytes, 24);
  const std::uint16_t wantMagic = machine == 0x8664 ? 0x20B : 0x10B;
  return fileMachine == machine && (characteristics & kExecutableImage) != 0 &&
         (characteristics & kDll) == 0 && magic == wantMagic;
}

bool CheckPeArchitecture(const std::wstring& path, std::uint16_t machine, std::wstring& error) {
  error.clear();
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = FormatWin32Error(L"Ler executável do cliente", GetLastError());
    return false;
  }
  std::string dos;
  std::uint32_t offset = 0;
  if (!ReadUpTo(file.get(), kDosHeaderSize, dos) || !ParseDosHeader(dos, &offset)) {
    error = kNotPe;
    return false;
  }
  LARGE_INTEGER at;
  at.QuadPart = offset;
  std::string pe;
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) || !ReadUpTo(file.get(), kPeBytes, pe) ||
      !PeHeadersMatch(pe, machine)) {
    error = kMismatch;
    return false;
  }
  return true;
}

}  // namespace lumvik::launcher
