/*
 * Tests the shared test helpers against the real file system: scratch folders that are unique and
 * vanish with their whole tree, tree removal, whole-file writing and reading at short and very
 * long paths, and the OK-checking macros, whose failure messages are caught with the gtest-spi
 * expectations. Each test makes its own scratch folder, so the tests share no files.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "common/fileinfo.h"
#include "common/folders.h"
#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/winpath.h"

namespace lumvik::testing {
namespace {

// LinkStatus describes the entry itself, so a link or junction counts as existing even when its
// target is gone.
bool Exists(const std::string& path) { return LinkStatus(path).ok(); }

TEST(ScratchFolder, EachIsNewAndGoesWithItsWholeTree) {
  std::string kept;
  {
    // The same label twice in one process must still give two distinct paths.
    ScratchFolder a("same"), b("same");
    ASSERT_NE(a.path(), b.path());
    Result<FileInfo> info = LinkStatus(a.path());
    ASSERT_OK(info);
    EXPECT_TRUE(info->isDir());
    EXPECT_EQ(winpath::Base(a.path()).rfind("lumvik-same-", 0), 0u) << a.path();
    EXPECT_EQ(a / "x/y.bin", a.path() + "\\x\\y.bin");

    // A nested folder and a read-only file give the destructor more than an empty folder to
    // remove; once the scope ends, kept must no longer exist.
    ASSERT_OK(CreateFolderChain(a / "deep/er"));
    ASSERT_OK(WriteWholeFile(a / "deep/er/file.bin", "abc"));
    ASSERT_OK(WriteWholeFile(a / "locked.bin", "r/o"));
    ASSERT_TRUE(SetFileAttributesW(Win32Path(a / "locked.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    kept = a.path();
  }
  EXPECT_FALSE(Exists(kept)) << kept;
}

TEST(ScratchFolder, NamedAfterTheRunningTestByDefault) {
  ScratchFolder folder;
  // Only a prefix of the suite-dot-test name is compared, so whatever follows it in the folder
  // name is left open.
  EXPECT_EQ(winpath::Base(folder.path()).rfind("lumvik-ScratchFolder.NamedAfterTheRunningTestB", 0), 0u)
      << folder.path();
}

TEST(RemoveTree, FilesFoldersAndMissingEntries) {
  ScratchFolder root;
  ASSERT_OK(WriteWholeFile(root / "one.bin", "1"));
  RemoveTree(root / "one.bin");
  EXPECT_FALSE(Exists(root / "one.bin"));
  RemoveTree(root / "missing/below");  // nothing there: nothing happens
  ASSERT_OK(CreateFolderChain(root / "a/b/c"));
  ASSERT_OK(WriteWholeFile(root / "a/b/c/f", ""));
  ASSERT_OK(WriteWholeFile(root / "keep.bin", "k"));
  RemoveTree(root / "a");
  EXPECT_FALSE(Exists(root / "a"));
  EXPECT_TRUE(Exists(root / "keep.bin"));
}

TEST(WholeFile, WrittenAndReadBackAtAnyLength) {
  ScratchFolder root;
  // Past the classic path limit as well: the UTF-8 forms take the long-path prefix.
  const std::string deep = root / (std::string(120, 'd') + "/" + std::string(120, 'e') + "/ção.bin");
  ASSERT_OK(CreateFolderChain(winpath::Dir(deep)));
  for (const std::string& path : {root / "plain.bin", deep}) {
    SCOPED_TRACE(path);
    // The NUL, CR and LF bytes show that nothing is translated or cut short, and the 200000 bytes
    // make a large write.
    const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200000, 'z');
    ASSERT_OK(WriteWholeFile(path, bytes));
    Result<std::string> got = ReadWholeFile(path);
    ASSERT_OK(got);
    EXPECT_EQ(*got, bytes);
    ASSERT_OK(WriteWholeFile(path, ""));  // truncates
    EXPECT_EQ(ReadWholeFile(path).value(), "");
  }
  // The wide-path overload reads the same file, left empty by the last pass of the loop.
  Result<std::string> wide = ReadWholeFile(root.widePath() + L"\\plain.bin");
  ASSERT_OK(wide);
  EXPECT_EQ(*wide, "");

  Result<std::string> missing = ReadWholeFile(root / "missing.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().IsNotFound());
  // The error text starts with the failing call and the path as it was given.
  EXPECT_EQ(missing.error().Text().rfind("CreateFile " + root / "missing.bin" + ": ", 0), 0u)
      << missing.error().Text();
  Error noFolder = WriteWholeFile(root / "no/such/folder.bin", "x");
  EXPECT_TRUE(noFolder.IsNotFound()) << noFolder.Text();
}

Error Failing() { return Error::New("disk on fire"); }
Result<int> FailingValue() { return Error::New("no value today"); }
Result<int> Value() { return 7; }

TEST(ExpectOk, PassesOnSuccessAndPrintsTheErrorText) {
  EXPECT_OK(Error());
  EXPECT_OK(Value()) << "streamed text is allowed";
  ASSERT_OK(Value());
  // The failure caught must hold "<expression> failed: <error text>", with any streamed text
  // following after a newline.
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(Failing()), "Failing() failed: disk on fire");
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(FailingValue()) << "while testing", "no value today\nwhile testing");
  EXPECT_FATAL_FAILURE(ASSERT_OK(FailingValue()), "FailingValue() failed: no value today");
}

}  // namespace
}  // namespace lumvik::testing
