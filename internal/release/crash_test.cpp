// Crash points: the update and its recovery stopped at every file operation in turn.
#include <gtest/gtest.h>

#include <optional>

#include "common/testing/scratch_folder.h"
#include "internal/release/crash_scenario.h"

namespace lumvik::release {
namespace {

using namespace testing;

class CrashPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(std::string("crash-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    root_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // After whatever happened: a recovery brings the installation to exactly one release, a
  // second recovery changes nothing at all, and the next update completes.
  void expectRecoverable(const std::string& what, bool thenUpdate) {
    SCOPED_TRACE(what);
    Error e = Recover(root_);
    ASSERT_FALSE(e) << e.Text();
    EXPECT_FALSE(RecoveryNeeded(root_));
    EXPECT_NE(scenario_.releaseState(root_), "mixed");
    const auto once = snapshot(root_, true);
    ASSERT_FALSE(Recover(root_));
    EXPECT_EQ(snapshot(root_, true), once);
    if (!thenUpdate) return;
    e = scenario_.update(root_);
    ASSERT_FALSE(e) << e.Text();
    EXPECT_EQ(scenario_.releaseState(root_), "new");
  }

  std::string root_;
  std::optional<lumvik::testing::ScratchFolder> scratch_;
  CrashScenario scenario_;
};

// Killed at operation k of the update (k and everything after it never reach the disk).
TEST_F(CrashPoints, UpdateKilledAtEveryOperation) {
  const std::uint64_t n = scenario_.countUpdateOps(root_);
  ASSERT_GT(n, 20u);
  ASSERT_EQ(scenario_.releaseState(root_), "new");
  int withJournal = 0;
  for (std::uint64_t k = 1; k <= n; ++k) {
    (void)scenario_.crashUpdate(root_, k, true);
    if (RecoveryNeeded(root_)) {
      ++withJournal;
    } else {
      // Without a journal the installation is one release already.
      EXPECT_NE(scenario_.releaseState(root_), "mixed") << k;
    }
    expectRecoverable("update killed at " + std::to_string(k), true);
  }
  EXPECT_GT(withJournal, 8);
  std::printf("update operations covered: %llu (%d left a journal)\n",
              static_cast<unsigned long long>(n), withJournal);
}

// One operation of the update fails and the engine goes on: a failure before the apply changes
// nothing, one during it is rolled back at once, one during the cleanup after the commit is
// left to the next recovery.
TEST_F(CrashPoints, UpdateFailingAtEveryOperation) {
  const std::uint64_t n = scenario_.countUpdateOps(root_);
  for (std::uint64_t k = 1; k <= n; ++k) {
    Error e = scenario_.crashUpdate(root_, k, false);
    const std::string state = scenario_.releaseState(root_);
    if (!RecoveryNeeded(root_)) {
      EXPECT_EQ(state, e ? "old" : "new") << k << ": " << e.Text();
    } else {
      EXPECT_TRUE(e) << k;
    }
    expectRecoverable("update failing at " + std::to_string(k), false);
  }
}

// The journals of the most different killed updates, each recovery killed at every operation.
TEST_F(CrashPoints, RecoveryKilledAtEveryOperation) {
  const std::vector<std::uint64_t> crashes = scenario_.representativeCrashes(root_);
  ASSERT_EQ(crashes.size(), 4u);
  const std::string saved = root_ + "-saved";
  std::uint64_t points = 0;
  for (std::uint64_t k : crashes) {
    (void)scenario_.crashUpdate(root_, k, true);
    ASSERT_TRUE(RecoveryNeeded(root_)) << k;
    removeAll(saved);
    copyTree(root_, saved);
    const std::uint64_t m = CrashScenario::crashRecover(root_, 0, nullptr);
    for (std::uint64_t j = 1; j <= m; ++j) {
      removeAll(root_);
      copyTree(saved, root_);
      Error e;
      (void)CrashScenario::crashRecover(root_, j, &e);
      EXPECT_TRUE(e) << k << "/" << j;
      expectRecoverable("update killed at " + std::to_string(k) + ", recovery at " + std::to_string(j),
                        j == m);
      ++points;
    }
  }
  removeAll(saved);
  std::printf("recovery operations covered: %llu\n", static_cast<unsigned long long>(points));
}

}  // namespace
}  // namespace lumvik::release
