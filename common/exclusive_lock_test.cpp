#include "common/exclusive_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testing/expect_ok.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"

namespace lumvik {
namespace {

// The UTF-8 entry, the UTF-16 one and an open plugged in as a step all take the same lock: each
// holder shuts the other two out at once, in this process too, and a busy lock fails with the
// system error alone.
TEST(ExclusiveLock, EveryEntryTakesTheSameLock) {
  const testing::ScratchFolder scratch("exclusive-lock");
  const std::string path = scratch / "held.lock";
  int stepped = 0;
  ExclusiveLockSteps steps;
  steps.open = [&](std::string_view file, DWORD access, DWORD share, DWORD disposition) {
    ++stepped;
    return CreateFileW(Utf8ToWide(file).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  auto narrow = [&] { return TakeExclusiveLock(path); };
  auto wide = [&] { return TakeExclusiveLock(Utf8ToWide(path)); };
  auto stepwise = [&] { return TakeExclusiveLock(path, steps); };
  const std::function<Result<ExclusiveLock>()> takes[] = {narrow, wide, stepwise};
  for (const auto& holder : takes) {
    Result<ExclusiveLock> held = holder();
    ASSERT_OK(held);
    for (const auto& other : takes) {
      Result<ExclusiveLock> busy = other();
      ASSERT_FALSE(busy.ok());
      EXPECT_EQ(busy.error().Text(), Error::System(ERROR_SHARING_VIOLATION).Text());
    }
    held->Release();
    EXPECT_FALSE(held->held());
  }
  EXPECT_EQ(stepped, 4);  // every open of the stepped entry went through the step

  Result<ExclusiveLock> again = wide();
  ASSERT_OK(again);
  UniqueFile handle = again->TakeHandle();
  EXPECT_TRUE(handle.valid());
  EXPECT_FALSE(again->held());
  EXPECT_FALSE(narrow().ok());  // the handle taken out still holds the lock
}

}  // namespace
}  // namespace lumvik
