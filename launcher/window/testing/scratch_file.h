// A file of given bytes under the temporary folder, removed again when the object goes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace lumvik::launcher::testing {

class ScratchFile {
 public:
  ScratchFile(std::wstring_view name, std::string_view bytes) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"lumvik-window-" + std::wstring(name) + L"-" +
            std::to_wstring(GetCurrentProcessId()) + L".ini";
    Write(bytes);
  }
  ~ScratchFile() { DeleteFileW(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool Write(std::string_view bytes) const {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(h);
    return ok && wrote == bytes.size();
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// The UTF-16 code units of text, little- or big-endian, after the matching byte-order mark.
inline std::string Utf16Bytes(std::wstring_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    const char high = static_cast<char>((c >> 8) & 0xFF);
    const char low = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

}  // namespace lumvik::launcher::testing
