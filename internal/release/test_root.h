// The scratch root of the engine, journal and overlay tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/testing/scratch_folder.h"
#include "common/winpath.h"
#include "internal/release/journal.h"
#include "internal/release/pathguard.h"
#include "internal/release/test_release.h"

namespace lumvik::release::testing {

// A root of its own for each test, a scratch folder named after its kind and the test: empty at
// the start, removed at the end. at() and state() name paths below it and below its state
// folder.
class RootTest : public ::testing::Test {
 protected:
  explicit RootTest(std::string kind) : kind_(std::move(kind)) {}
  void SetUp() override {
    scratch_.emplace(kind_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    root_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  std::string at(std::string_view rel) const { return winpath::Join(root_, winpath::FromSlash(rel)); }
  std::string state(std::string_view rel) const {
    return winpath::Join(transactionRoot(root_), winpath::FromSlash(rel));
  }

  // Neither a work folder nor a journal is left in the state folder.
  void expectNoWorkLeft() const {
    for (std::string_view folder : kWorkFolders) {
      EXPECT_FALSE(exists(state(folder))) << folder;
    }
    EXPECT_FALSE(exists(journalPath(root_)));
  }

  std::string root_;

 private:
  std::string kind_;
  std::optional<lumvik::testing::ScratchFolder> scratch_;
};

}  // namespace lumvik::release::testing
