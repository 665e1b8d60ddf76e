#include "common/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fileinfo.h"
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

}  // namespace
}  // namespace lumvik
