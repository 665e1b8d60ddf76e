#include "common/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fileinfo.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {
namespace {

TEST(CreateFolderChain, MakesOnlyTheMissingLevelsAndNamesAFileInTheWay) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  const std::string dir =
      winpath::Join(WideToUtf8(buf), "lumvik-folders-" + std::to_string(GetCurrentProcessId()));
  std::vector<std::string> made;
  auto record = [&](std::string_view level) {
    made.emplace_back(level);
    return Error();
  };

  ASSERT_FALSE(CreateFolderChain(dir + "\\a\\b", record));
  EXPECT_EQ(made.back(), dir + "\\a\\b");
  made.clear();
  ASSERT_FALSE(CreateFolderChain(dir + "\\a\\b\\c\\d", record));
  EXPECT_EQ(made, (std::vector<std::string>{dir + "\\a\\b\\c", dir + "\\a\\b\\c\\d"}));
  made.clear();
  ASSERT_FALSE(CreateFolderChain(dir + "\\a\\b\\c\\d", record));  // all there: nothing made
  EXPECT_TRUE(made.empty());
  Result<FileInfo> info = LinkStatus(dir + "\\a\\b\\c\\d");
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->isDir());

  // A file where a level must be: the path itself, or a level above it.
  const std::string file = dir + "\\a\\file";
  HANDLE h = CreateFileW(Win32Path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (const std::string& target : {file, file + "\\x\\y"}) {
    Error e = CreateFolderChain(target, record);
    EXPECT_TRUE(e.IsSystem(ERROR_ALREADY_EXISTS)) << target << ": " << e.Text();
    EXPECT_TRUE(e.Text().starts_with("mkdir " + file + ": ")) << e.Text();
  }
  EXPECT_TRUE(made.empty());

  // A refusal before a level is made stops there.
  Error stop = CreateFolderChain(dir + "\\a\\new\\deeper",
                                 [](std::string_view) { return Error::New("stopped"); });
  EXPECT_EQ(stop.Text(), "stopped");
  EXPECT_FALSE(LinkStatus(dir + "\\a\\new").ok());

  DeleteFileW(Win32Path(file).c_str());
  for (const char* level : {"\\a\\b\\c\\d", "\\a\\b\\c", "\\a\\b", "\\a", ""}) {
    RemoveDirectoryW(Win32Path(dir + level).c_str());
  }
}

TEST(CreateFolderChain, BuildsALongMissingTailWhole) {
  testing::ScratchFolder dir;
  // Past MAX_PATH, and long enough to be built bottom-up below its first new level.
  std::vector<std::string> levels;
  for (int i = 0; i < 40; ++i) levels.push_back("level-" + std::to_string(100 + i));
  auto below = [&](std::size_t n) {
    std::string p = dir / "t";
    for (std::size_t i = 0; i < n; ++i) p = winpath::Join(p, levels[i]);
    return p;
  };
  std::vector<std::string> offered;
  ASSERT_FALSE(CreateFolderChain(below(levels.size()), [&](std::string_view level) {
    offered.emplace_back(level);
    return Error();
  }));
  ASSERT_EQ(offered.size(), levels.size() + 1);
  for (std::size_t i = 0; i <= levels.size(); ++i) EXPECT_EQ(offered[i], below(i)) << i;
  // Every level holds exactly the next one: no scratch folder is left anywhere.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(testing::NamesIn(below(i)), std::vector<std::string>{levels[i]}) << i;
  }
  Result<FileInfo> leaf = LinkStatus(below(levels.size()));
  ASSERT_TRUE(leaf.ok());
  EXPECT_TRUE(leaf->isDir());
  EXPECT_TRUE(testing::NamesIn(below(levels.size())).empty());

  // A refusal deep in the tail: the levels above it are made, it and those below are not.
  const std::string other = dir / "u";
  std::string refusedAt = other;
  for (int i = 0; i < 20; ++i) refusedAt = winpath::Join(refusedAt, "n" + std::to_string(i));
  std::string target = refusedAt;
  for (int i = 0; i < 10; ++i) target = winpath::Join(target, "m" + std::to_string(i));
  Error stop = CreateFolderChain(target, [&](std::string_view level) {
    return level == refusedAt ? Error::New("stopped") : Error();
  });
  EXPECT_EQ(stop.Text(), "stopped");
  EXPECT_TRUE(LinkStatus(winpath::Dir(refusedAt)).ok());
  EXPECT_FALSE(LinkStatus(refusedAt).ok());
  EXPECT_TRUE(testing::NamesIn(winpath::Dir(refusedAt)).empty());
  EXPECT_EQ(testing::NamesIn(other), std::vector<std::string>{"n0"});
}

TEST(CreateFolderChain, AFailureInsideALongTailLeavesNoScratch) {
  testing::ScratchFolder dir;
  std::string target = dir / "t";
  for (int i = 0; i < 12; ++i) target = winpath::Join(target, i == 6 ? "bad<name" : "ok" + std::to_string(i));
  Error e = CreateFolderChain(target);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.Text().starts_with("mkdir " + (dir / "t\\ok0\\ok1\\ok2\\ok3\\ok4\\ok5\\bad<name") + ": "))
      << e.Text();
  EXPECT_EQ(testing::NamesIn(dir / "t"), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumvik
