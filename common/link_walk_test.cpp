/*
 * Tests the link walk in two parts. The first checks which entries IsLinkFree lets pass under each
 * placeholder policy, using FileInfo values built in memory. The second makes a real folder with a
 * subfolder and a file, then checks how WalkLinks and WalkLinksBelow handle missing levels and a
 * file standing where a folder must be, under different orders and level rules, and removes the
 * folder at the end.
 */
#include "common/link_walk.h"

#include <gtest/gtest.h>

#include "common/folders.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik {
namespace {

// Marks the attribute data as present and takes kind from ClassifyEntry on the same attributes and
// tag, so each case judges what classification really yields.
FileInfo Entry(DWORD attributes, DWORD tag) {
  FileInfo info;
  info.hasAttributeData = true;
  info.attributes = attributes;
  info.reparseTag = tag;
  info.kind = ClassifyEntry(attributes, tag);
  return info;
}

TEST(LinkWalk, WhatEachPolicyLetsPass) {
  constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY, kRep = FILE_ATTRIBUTE_REPARSE_POINT;
  FileInfo device;  // a device name: no attribute data to judge by
  device.kind = FileKind::kCharDevice;
  struct Case {
    const char* what;
    FileInfo info;
    bool refused, allowed, notExamined;
  } cases[] = {
      {"plain folder", Entry(kDir, 0), true, true, true},
      {"plain file", Entry(FILE_ATTRIBUTE_ARCHIVE, 0), true, true, true},
      {"junction", Entry(kDir | kRep, 0xA0000003), false, false, false},
      {"symbolic link", Entry(kRep, 0xA000000C), false, false, false},
      {"cloud placeholder", Entry(kRep, 0x9000301A), false, true, true},
      {"WOF file", Entry(kRep, 0x80000017), false, true, true},
      {"foreign reparse point", Entry(kRep, 0x80000013), false, false, true},
      {"device", device, false, false, true},
  };
  // Every case is judged under all three placeholder policies; only the plain folder and the plain
  // file pass under each one, and the label names any failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(IsLinkFree(c.info, Placeholders::kRefused), c.refused) << c.what;
    EXPECT_EQ(IsLinkFree(c.info, Placeholders::kAllowed), c.allowed) << c.what;
    EXPECT_EQ(IsLinkFree(c.info, Placeholders::kNotExamined), c.notExamined) << c.what;
  }
}

TEST(LinkWalk, ChainOrderMissingLevelsAndFolders) {
  EXPECT_EQ(FolderChain("C:\\a\\b"), (std::vector<std::string>{"C:\\", "C:\\a", "C:\\a\\b"}));

  // The folder name carries the process id, so two runs of the suite at once do not share files.
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  const std::string dir =
      winpath::Join(WideToUtf8(buf), "lumvik-linkwalk-" + std::to_string(GetCurrentProcessId()));
  // Makes the folder and its subfolder f in one call; a false result means it raised no error.
  ASSERT_FALSE(CreateFolderChain(dir + "\\f"));
  const std::string file = dir + "\\file";
  HANDLE h = CreateFileW(Utf8ToWide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  using Kind = LinkWalkFault::Kind;
  // Two levels are absent; walking root first meets dir\missing before dir\missing\deeper, which
  // is why the kFault case names the upper level.
  const std::string missing = dir + "\\missing\\deeper";
  EXPECT_FALSE(WalkLinks(missing, {Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kSkip}));
  EXPECT_FALSE(WalkLinks(missing, {Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kEndWalk}));
  LinkWalkFault fault = WalkLinks(missing, {Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kFault});
  EXPECT_EQ(fault.kind, Kind::kQueryFailed);
  EXPECT_EQ(fault.level, dir + "\\missing");
  EXPECT_TRUE(fault.cause.IsNotFound()) << fault.cause.Text();

  // A file where a folder must be: only an ancestor for kAncestors, any level for kAll.
  EXPECT_FALSE(WalkLinks(file, {Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kSkip,
                                FolderLevels::kAncestors}));
  // With kAll the file is judged as a folder even as the last level of the path.
  fault = WalkLinks(file, {Placeholders::kRefused, WalkOrder::kPathFirst, MissingLevel::kSkip, FolderLevels::kAll});
  EXPECT_EQ(fault.kind, Kind::kNotFolder);
  EXPECT_EQ(fault.level, file);
  fault = WalkLinks(file + "\\below", {Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kSkip,
                                       FolderLevels::kAncestors});
  EXPECT_EQ(fault.kind, Kind::kNotFolder);
  EXPECT_EQ(fault.level, file);
  // Levels above skipTop are not looked at: the file is left out, its missing child skipped.
  EXPECT_FALSE(WalkLinks(file + "\\below", {Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kSkip,
                                            FolderLevels::kAll, FolderChain(file).size()}));
  // The UTF-16 entry looks only below its root, at every level of the relative path.
  const LinkWalk ancestors{Placeholders::kRefused, WalkOrder::kRootFirst, MissingLevel::kSkip,
                          FolderLevels::kAncestors};
  // The root is not examined, so a file as root, with absent levels below it, gives no fault.
  EXPECT_FALSE(WalkLinksBelow(Utf8ToWide(file), L"below\\deeper", ancestors));
  // The fault names the file by the root and relative part joined into one full path.
  fault = WalkLinksBelow(Utf8ToWide(dir), L"file\\below", ancestors);
  EXPECT_EQ(fault.kind, Kind::kNotFolder);
  EXPECT_EQ(fault.level, file);

  // The file goes first and the outer folder last, because RemoveDirectoryW removes only an empty
  // folder.
  DeleteFileW(Utf8ToWide(file).c_str());
  RemoveDirectoryW(Utf8ToWide(dir + "\\f").c_str());
  RemoveDirectoryW(Utf8ToWide(dir).c_str());
}

}  // namespace
}  // namespace lumvik
