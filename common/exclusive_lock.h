// The one home of the share-0 lock: a file opened for read and write with share mode 0,
// created when missing; holding the open handle is holding the lock, and nobody waits for it
// (a second open fails at once with a sharing violation, in the same process too). The file is
// never written or deleted.
//
// The open is the lock's own; a program that routes its file calls through its test seams
// plugs its own call in (a step left empty is the plain CreateFileW).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/handles.h"

namespace lumvik {

class ExclusiveLock {
 public:
  ExclusiveLock() = default;
  explicit ExclusiveLock(UniqueFile file) : file_(std::move(file)) {}
  ExclusiveLock(ExclusiveLock&&) noexcept = default;
  ExclusiveLock& operator=(ExclusiveLock&&) noexcept = default;

  bool held() const { return file_.valid(); }
  // Closes the handle the first time; later calls do nothing.
  void Release() { file_.reset(); }
  // The open handle, for a caller that keeps the lock as a handle of its own; this object
  // holds nothing afterwards.
  UniqueFile TakeHandle() { return std::move(file_); }

 private:
  UniqueFile file_;
};

// How the lock file is opened.
inline constexpr DWORD kExclusiveLockAccess = GENERIC_READ | GENERIC_WRITE;
inline constexpr DWORD kExclusiveLockShare = 0;
inline constexpr DWORD kExclusiveLockDisposition = OPEN_ALWAYS;

struct ExclusiveLockSteps {
  // Opens path (UTF-8) with the lock's access, share mode and disposition as given, and
  // FILE_ATTRIBUTE_NORMAL; INVALID_HANDLE_VALUE with the error in GetLastError() when it cannot.
  // Plain: CreateFileW.
  std::function<HANDLE(std::string_view path, DWORD access, DWORD share, DWORD disposition)> open;
};

// Takes the lock; a failure is the system error alone (Error::System(code)), for the caller to
// put in its own words.
Result<ExclusiveLock> TakeExclusiveLock(std::string_view path, const ExclusiveLockSteps& steps = {});
// The same for a caller that holds its paths in UTF-16: the path goes to CreateFileW as it is.
Result<ExclusiveLock> TakeExclusiveLock(const std::wstring& path);

}  // namespace lumvik
