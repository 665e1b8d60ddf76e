#include "common/folders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/fileinfo.h"
#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {
namespace {

// Plain creation, each missing level offered to beforeCreate first.
FolderSteps Offering(std::function<Error(std::string_view)> beforeCreate) {
  FolderSteps steps;
  steps.beforeCreate = std::move(beforeCreate);
  return steps;
}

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

  ASSERT_FALSE(CreateFolderChain(dir + "\\a\\b", Offering(record)));
  EXPECT_EQ(made.back(), dir + "\\a\\b");
  made.clear();
  ASSERT_FALSE(CreateFolderChain(dir + "\\a\\b\\c\\d", Offering(record)));
  EXPECT_EQ(made, (std::vector<std::string>{dir + "\\a\\b\\c", dir + "\\a\\b\\c\\d"}));
  made.clear();
  ASSERT_FALSE(CreateFolderChain(dir + "\\a\\b\\c\\d", Offering(record)));  // all there: nothing made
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
    Error e = CreateFolderChain(target, Offering(record));
    EXPECT_TRUE(e.IsSystem(ERROR_ALREADY_EXISTS)) << target << ": " << e.Text();
    EXPECT_TRUE(e.Text().starts_with("mkdir " + file + ": ")) << e.Text();
  }
  EXPECT_TRUE(made.empty());

  // A refusal before a level is made stops there.
  Error stop = CreateFolderChain(dir + "\\a\\new\\deeper",
                                 Offering([](std::string_view) { return Error::New("stopped"); }));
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
  ASSERT_FALSE(CreateFolderChain(below(levels.size()), Offering([&](std::string_view level) {
    offered.emplace_back(level);
    return Error();
  })));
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
  Error stop = CreateFolderChain(target, Offering([&](std::string_view level) {
    return level == refusedAt ? Error::New("stopped") : Error();
  }));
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

// A caller's create call: makes the folder it is given, by whole path, and records each.
struct RecordedCreates {
  std::vector<std::string> calls;
  FolderSteps steps() {
    FolderSteps s;
    s.createFolder = [this](std::string_view level) {
      calls.emplace_back(level);
      if (CreateDirectoryW(Win32Path(level).c_str(), nullptr)) return Error();
      return Error::System(GetLastError(), "mkdir", level);
    };
    return s;
  }
};

TEST(CreateFolderChain, TheCallersCreateMakesEveryMissingLevelItself) {
  testing::ScratchFolder dir;
  // Deep enough that plain creation would build it beside and rename it: the caller's call still
  // sees every level, and nothing else is left.
  std::vector<std::string> levels{dir / "t"};
  for (int i = 0; i < 12; ++i) levels.push_back(winpath::Join(levels.back(), "l" + std::to_string(i)));
  RecordedCreates made;
  ASSERT_OK(CreateFolderChain(levels.back(), made.steps()));
  EXPECT_EQ(made.calls, levels);
  EXPECT_EQ(testing::NamesIn(dir.path()), std::vector<std::string>{"t"});
  made.calls.clear();
  ASSERT_OK(CreateFolderChain(levels.back(), made.steps()));
  EXPECT_TRUE(made.calls.empty());

  // Made meanwhile by somebody else: the call's "already exists" is taken for a folder, not for
  // a file.
  FolderSteps raced;
  raced.createFolder = [](std::string_view level) {
    CreateDirectoryW(Win32Path(level).c_str(), nullptr);
    return Error::System(ERROR_ALREADY_EXISTS, "mkdir", level);
  };
  EXPECT_OK(CreateFolderChain(dir / "raced\\a", raced));
  raced.createFolder = [](std::string_view level) {
    EXPECT_OK(testing::WriteWholeFile(level, "x"));
    return Error::System(ERROR_ALREADY_EXISTS, "mkdir", level);
  };
  EXPECT_TRUE(CreateFolderChain(dir / "raced\\file", raced).IsSystem(ERROR_ALREADY_EXISTS));
}

TEST(CreateFolderChain, AFileInTheWayOfTheCallersCreate) {
  testing::ScratchFolder dir;
  const std::string file = dir / "file";
  ASSERT_OK(testing::WriteWholeFile(file, "x"));
  struct Case {
    const char* what;
    std::string target;
    bool letPass;                    // the caller's notAFolder lets the level below be tried
    std::vector<std::string> calls;  // what the caller's create was given
    std::string errorStart;
  };
  const Case cases[] = {
      {"the target", file, true, {}, "mkdir " + file + ": "},
      {"above, refused", file + "\\x\\y", false, {}, "mkdir " + file + ": "},
      {"above, let pass", file + "\\x\\y", true, {file + "\\x"}, "mkdir " + file + "\\x: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedCreates made;
    FolderSteps steps = made.steps();
    if (c.letPass) steps.notAFolder = [](std::string_view) { return Error(); };
    Error e = CreateFolderChain(c.target, steps);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.Text().starts_with(c.errorStart)) << e.Text();
    EXPECT_EQ(e.IsSystem(ERROR_ALREADY_EXISTS), c.calls.empty()) << e.Text();
    EXPECT_EQ(made.calls, c.calls);
  }
  EXPECT_EQ(testing::NamesIn(dir.path()), std::vector<std::string>{"file"});
}

TEST(CreateFolderChain, TheWideEntryCleansAndRefusesWhatUtf8CannotCarry) {
  testing::ScratchFolder dir;
  const std::wstring top = dir.widePath();
  RecordedCreates made;
  ASSERT_OK(CreateFolderChain(top + L"/A\u00E7\u00E3o//sub\\", made.steps()));
  const std::string named = dir / "A\xC3\xA7\xC3\xA3o";
  EXPECT_EQ(made.calls, (std::vector<std::string>{named, named + "\\sub"}));
  const DWORD attributes = GetFileAttributesW((top + L"\\A\u00E7\u00E3o\\sub").c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));

  made.calls.clear();
  const std::wstring unpaired = top + L"\\bad" + std::wstring(1, wchar_t(0xD800)) + L"name\\x";
  EXPECT_TRUE(CreateFolderChain(unpaired, made.steps()).IsSystem(ERROR_INVALID_NAME));
  EXPECT_TRUE(made.calls.empty());
}

}  // namespace
}  // namespace lumvik
