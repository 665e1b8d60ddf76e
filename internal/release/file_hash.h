// Reading installed files for the engine and the overlays: the shared open mode and the SHA-256
// of a whole file in 1 MiB pieces, honouring the pause file and reporting its progress.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "common/handles.h"

namespace lumvik::release {

// Opens for sequential reading while others may read it, or rename or delete it.
UniqueFile openForReading(std::string_view path);

struct FileDigest {
  std::int64_t size = 0;
  std::string sha256;  // lower-case hex
};

// Called at most every 150 ms with the bytes hashed so far.
using HashProgress = std::function<void(std::int64_t done)>;

// Hashes f from its current position to its end; path names it in errors.
Result<FileDigest> hashToEnd(const Context& ctx, HANDLE f, std::string_view path,
                             const HashProgress& onProgress);

}  // namespace lumvik::release
