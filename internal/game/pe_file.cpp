// PE images read from files through positional ReadFile calls.
#include <windows.h>

#include <algorithm>

#include "common/fileinfo.h"
#include "common/handles.h"
#include "internal/game/inspect.h"

namespace lumvik::game {

namespace {

// Owns the file handle for the PeImage's whole life: PeImage.source shares this object, and
// rvaBytes reads through it after parsing.
class FileSource final : public ImageSource {
 public:
  explicit FileSource(UniqueFile file) : file_(std::move(file)) {}

  Error ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    auto* out = static_cast<char*>(buffer);
    // Loops until n bytes or the end of the file. Each ReadFile asks for at most 1 MiB, so the
    // DWORD count cannot overflow, and the OVERLAPPED offset makes each read positional.
    while (*got < n) {
      OVERLAPPED at{};
      const std::uint64_t position = offset + *got;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - *got, 1u << 20));
      DWORD read = 0;
      if (!ReadFile(file_.get(), out + *got, want, &read, &at)) {
        DWORD code = GetLastError();
        // End of file, whether from this code or from a zero-byte read, returns success with a
        // short *got, which readFull then reports.
        if (code == ERROR_HANDLE_EOF) return Error();
        return Error::System(code);
      }
      if (read == 0) return Error();
      *got += read;
    }
    return Error();
  }

 private:
  UniqueFile file_;
};

}  // namespace

Result<PeImage> openImage(const std::string& path) {
  // Write sharing lets the image be read while another process holds it open for writing.
  UniqueFile file(CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error::System(GetLastError(), "open", path);
  return parseImage(std::make_shared<FileSource>(std::move(file)));
}

}  // namespace lumvik::game
