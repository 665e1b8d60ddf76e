/*
 * Takes the share-0 lock by opening the lock file with the header's access, share and disposition
 * constants. The open goes through the caller's plugged-in step when one is set, and through
 * CreateFileW otherwise. The handle is then wrapped as an ExclusiveLock.
 */
#include "common/exclusive_lock.h"

#include "common/fileinfo.h"

namespace lumvik {

namespace {

HANDLE PlainOpen(const wchar_t* path) {
  return CreateFileW(path, kExclusiveLockAccess, kExclusiveLockShare, nullptr, kExclusiveLockDisposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

Result<ExclusiveLock> LockOrError(HANDLE opened) {
  UniqueFile file(opened);
  // A failed open yields only the bare system code, with no operation or path.
  if (!file) return Error::System(GetLastError());
  return ExclusiveLock(std::move(file));
}

}  // namespace

Result<ExclusiveLock> TakeExclusiveLock(std::string_view path, const ExclusiveLockSteps& steps) {
  if (steps.open) {
    return LockOrError(steps.open(path, kExclusiveLockAccess, kExclusiveLockShare, kExclusiveLockDisposition));
  }
  return LockOrError(PlainOpen(Win32Path(path).c_str()));
}

Result<ExclusiveLock> TakeExclusiveLock(const std::wstring& path) { return LockOrError(PlainOpen(path.c_str())); }

}  // namespace lumvik
