#include "common/exclusive_lock.h"

#include <windows.h>

#include "common/fileinfo.h"

namespace lumvik {

Result<ExclusiveLock> TakeExclusiveLock(std::string_view path) {
  UniqueFile file(CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error::System(GetLastError());
  return ExclusiveLock(std::move(file));
}

}  // namespace lumvik
