/*
 * Reads at most limit bytes of a file, growing its buffer only as data arrives.
 */
#include "common/small_file.h"

#include <algorithm>

#include "common/fileinfo.h"
#include "common/handles.h"

namespace lumvik {

Result<std::string> ReadAtMost(std::string_view path, std::size_t limit, DWORD share) {
  UniqueFile f(CreateFileW(Win32Path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return Error::System(GetLastError(), "open", path);
  // The buffer grows with what is read, so a small file costs little whatever the limit.
  std::string data;
  // Starts at 64 KiB or at limit if that is smaller.
  data.resize(std::min<std::size_t>(limit, 1 << 16));
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have >= limit) break;
      // Doubles up to limit: with a limit of 100000 the buffer grows from 65536 straight to
      // 100000.
      data.resize(std::min(limit, data.size() * 2));
    }
    DWORD got = 0;
    // A single read asks for at most 16 MiB, which always fits a DWORD.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - have, 1 << 24));
    if (!ReadFile(f.get(), data.data() + have, want, &got, nullptr)) {
      return Error::System(GetLastError(), "read", path);
    }
    // Zero bytes read with success means the end of the file.
    if (got == 0) break;
    have += got;
  }
  data.resize(have);
  return data;
}

}  // namespace lumvik
