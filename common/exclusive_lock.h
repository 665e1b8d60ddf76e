// The one home of the share-0 lock: a file opened for read and write with share mode 0,
// created when missing; holding the open handle is holding the lock, and nobody waits for it
// (a second open fails at once with a sharing violation, in the same process too). The file is
// never written or deleted.
#pragma once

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

 private:
  UniqueFile file_;
};

// Takes the lock; a failure is the system error alone (Error::System(code)), for the caller to
// put in its own words.
Result<ExclusiveLock> TakeExclusiveLock(std::string_view path);

}  // namespace lumvik
