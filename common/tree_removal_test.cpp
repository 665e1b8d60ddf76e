#include "common/tree_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/winpath.h"

namespace lumvik {
namespace {

using testing::NamesIn;
using testing::ScratchFolder;

// Every entry below dir ("a\b" relative to dir, folders ending in "\"), sorted.
std::vector<std::string> TreeOf(const std::string& dir, const std::string& rel = {}) {
  std::vector<std::string> out;
  for (const std::string& name : NamesIn(rel.empty() ? dir : dir + "\\" + rel)) {
    const std::string child = rel.empty() ? name : rel + "\\" + name;
    Result<FileInfo> info = LinkStatus(dir + "\\" + child);
    if (info.ok() && info->isDir()) {
      out.push_back(child + "\\");
      for (std::string& below : TreeOf(dir, child)) out.push_back(std::move(below));
    } else {
      out.push_back(child);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void MakeTree(const ScratchFolder& scratch, std::initializer_list<const char*> files) {
  for (const char* rel : files) {
    const std::string file = scratch / rel;
    ASSERT_OK(CreateFolderChain(winpath::Dir(file)));
    ASSERT_OK(testing::WriteWholeFile(file, "x"));
  }
}

Error RemoveAt(const std::string& root, RemovalFailures failures, const TreeRemovalSteps& steps) {
  Result<FileInfo> info = LinkStatus(root);
  if (!info.ok()) return info.error();
  return RemoveCheckedTree(root, *info, failures, steps);
}

// One entry deep in the tree fails the check: nothing is removed, every folder moved up for the
// check is back in its place, and the failure names the entry where it was found.
TEST(TreeRemoval, ARefusedEntryAnywhereLeavesTheTreeAsItWas) {
  const ScratchFolder scratch("tree-refused");
  MakeTree(scratch, {"t\\top.bin", "t\\a\\f.bin", "t\\a\\b\\c\\d\\bad", "t\\a\\e\\g.bin"});
  const std::vector<std::string> before = TreeOf(scratch.path());
  std::vector<std::string> removed;
  std::size_t moves = 0;
  TreeRemovalSteps steps;
  steps.check = [](std::string_view path, const FileInfo&) {
    return winpath::Base(path) == "bad" ? Error::New("refused: " + std::string(path)) : Error();
  };
  steps.move = [&](std::string_view from, std::string_view to) {
    ++moves;
    return MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), MOVEFILE_WRITE_THROUGH)
               ? Error()
               : Error::System(GetLastError(), "move", from);
  };
  steps.removeFile = [&](std::string_view path) {
    removed.emplace_back(path);
    return Error();
  };
  steps.removeFolder = steps.removeFile;
  for (RemovalFailures failures : {RemovalFailures::kStop, RemovalFailures::kGoOn}) {
    EXPECT_EQ(RemoveAt(scratch / "t", failures, steps).Text(), "refused: " + scratch / "t\\a\\b\\c\\d\\bad");
  }
  EXPECT_GT(moves, 0u);  // the check did move folders up
  EXPECT_EQ(removed, std::vector<std::string>{});
  EXPECT_EQ(TreeOf(scratch.path()), before);
}

// A removal that fails: kStop ends there, kGoOn removes everything else and reports the first.
TEST(TreeRemoval, AFailedRemovalStopsOrGoesOn) {
  for (RemovalFailures failures : {RemovalFailures::kStop, RemovalFailures::kGoOn}) {
    const bool goOn = failures == RemovalFailures::kGoOn;
    SCOPED_TRACE(goOn ? "go on" : "stop");
    const ScratchFolder scratch("tree-failure");
    MakeTree(scratch, {"t\\keep.bin", "t\\one.bin", "t\\sub\\deep\\two.bin", "t\\sub\\three.bin"});
    std::vector<std::string> tried;
    TreeRemovalSteps steps;
    steps.removeFile = [&](std::string_view path) {
      tried.emplace_back(winpath::Base(path));
      if (winpath::Base(path) == "keep.bin") return Error::System(ERROR_ACCESS_DENIED, "remove", path);
      return DeleteFileW(Win32Path(path).c_str()) ? Error() : Error::System(GetLastError(), "remove", path);
    };
    Error e = RemoveAt(scratch / "t", failures, steps);
    EXPECT_TRUE(e.IsSystem(ERROR_ACCESS_DENIED)) << e.Text();
    EXPECT_EQ(e.Text().rfind("remove " + scratch / "t\\keep.bin", 0), 0u) << e.Text();
    EXPECT_EQ(tried.back() == "keep.bin", !goOn);
    if (goOn) {
      EXPECT_EQ(TreeOf(scratch.path()), (std::vector<std::string>{"t\\", "t\\keep.bin"}));
    } else {
      EXPECT_NE(TreeOf(scratch.path()), (std::vector<std::string>{"t\\", "t\\keep.bin"}));
    }
  }
}

// With no steps given: a deep tree goes whole, a file as the root goes as one file, and a
// symbolic link as the root is refused.
TEST(TreeRemoval, PlainStepsRemoveTreesAndFiles) {
  const ScratchFolder scratch("tree-plain");
  MakeTree(scratch, {"t\\a\\b\\c\\d\\e.bin", "t\\a\\f.bin", "single.bin"});
  ASSERT_OK(CreateFolderChain(scratch / "t\\empty"));
  EXPECT_OK(RemoveAt(scratch / "t", RemovalFailures::kStop, {}));
  EXPECT_OK(RemoveAt(scratch / "single.bin", RemovalFailures::kStop, {}));
  EXPECT_EQ(NamesIn(scratch.path()), std::vector<std::string>{});

  FileInfo link;
  link.hasAttributeData = true;
  link.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  link.reparseTag = 0xA0000003;
  link.kind = ClassifyEntry(link.attributes, link.reparseTag);
  EXPECT_TRUE(RemoveCheckedTree(scratch / "junction", link, RemovalFailures::kStop));
}

}  // namespace
}  // namespace lumvik
