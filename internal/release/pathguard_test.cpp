/*
 * Tests the path guards and file operations the release worker depends on: storage-tag and
 * file-kind checks, link-free ancestor walks, joining release paths under a root, folder creation,
 * tree removal, atomic file replacement and the install lock. Each Guards test gets a fresh folder
 * under the temporary folder, named after the test and the process id, and TearDown removes it.
 * Failures are injected by installing a FailingFileOps through ScopedFileOpHook. Depending on its
 * settings, it fails the n-th hooked operation, optionally only of one FileOp kind, or with
 * stopAfter every operation from then on, or it just counts operations.
 */
#include "internal/release/pathguard.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/fileops.h"

namespace lumvik::release {
namespace {

// A fresh folder under the prefix's temporary folder (on C:), removed afterwards.
class Guards : public ::testing::Test {
 protected:
  // Putting the test name and process id in the folder name keeps different tests and concurrent
  // runs apart. makeDir and the other helpers return an Error that tests false on success.
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = winpath::Join(WideToUtf8(buf), std::string("lumvik-guards-") + info->name() + "-" +
                                               std::to_string(GetCurrentProcessId()));
    // Every later step writes under root_, so a failed creation stops the test here.
    ASSERT_FALSE(makeDir(root_)) << root_;
  }
  // Removal errors are ignored, so a cleanup problem never turns a passing test into a failure.
  void TearDown() override { (void)removeTree(root_); }

  std::string path(std::string_view rel) const { return winpath::Join(root_, rel); }

  // CREATE_ALWAYS creates or truncates the file. An ASSERT_NE inside this void helper returns only
  // from the helper, and the calling test goes on.
  static void write(const std::string& p, std::string_view bytes) {
    HANDLE h = CreateFileW(Win32Path(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
    DWORD wrote = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(h);
  }
  // An unopenable file reads as the marker "<missing>", so a comparison with expected contents
  // fails with a readable value. Otherwise the file is read in 64 KiB pieces until ReadFile
  // reports zero bytes.
  static std::string read(const std::string& p) {
    HANDLE h = CreateFileW(Win32Path(p).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[1 << 16];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
  }
  // Names in a folder, "." and ".." left out.
  static std::vector<std::string> list(const std::string& dir) { return testing::NamesIn(dir); }
  // Anything whose attributes can be read counts as existing, folders included. A failed lookup,
  // whatever the reason, counts as absent.
  static bool exists(const std::string& p) {
    return GetFileAttributesW(Win32Path(p).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string root_;
};

// Only the tags marked true here pass validateStorageTag. The last check pins the exact
// user-facing message for a rejected tag: it contains the tag in hex and the path.
TEST(StorageTag, AcceptedTags) {
  struct Case {
    DWORD tag;
    bool ok;
  } cases[] = {
      {0x9000001A, true},   // cloud
      {0x9000101A, true},   // cloud variants 1 to F
      {0x9000F01A, true},
      {0x80000017, true},   // WOF
      {0xA000000C, false},  // symbolic link
      {0xA0000003, false},  // junction
      {0xB000001A, false},  // a cloud tag with the name-surrogate bit
      {0x9001001A, false},
      {0x9000001B, false},
      {0x80000018, false},
      {0x00000000, false},  // what Wine reports for a Unix symlink
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateStorageTag("C:\\x", c.tag).ok(), c.ok) << std::hex << c.tag;
  }
  EXPECT_EQ(validateStorageTag("C:\\g\\a.dat", 0xA000000C).Text(),
            "link/junction ou tipo especial não permitido (tag 0xA000000C): C:\\g\\a.dat; "
            "recuperação preservada");
}

// FileInfo values are built by hand, so these checks look only at kind, attributes and
// hasAttributeData and never touch the disk. Among these cases, only kRegular with attribute data
// counts as regular storage.
TEST(StorageKinds, RegularStorageAndLinkChecksWithoutReparseData) {
  auto info = [](FileKind kind, DWORD attributes, bool data = true) {
    FileInfo i;
    i.kind = kind;
    i.attributes = attributes;
    i.hasAttributeData = data;
    return i;
  };
  EXPECT_TRUE(isRegularStorage("C:\\f", info(FileKind::kRegular, FILE_ATTRIBUTE_ARCHIVE)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kDirectory, FILE_ATTRIBUTE_DIRECTORY)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kSymlink, FILE_ATTRIBUTE_REPARSE_POINT)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kDevice, FILE_ATTRIBUTE_DEVICE)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kCharDevice, 0, false)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kNamedPipe, 0, false)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kIrregular, FILE_ATTRIBUTE_ARCHIVE)));
  EXPECT_FALSE(isRegularStorage("C:\\f", info(FileKind::kRegular, 0, false)));

  EXPECT_EQ(checkFileLink("C:\\l", info(FileKind::kSymlink, FILE_ATTRIBUTE_REPARSE_POINT)).Text(),
            "link simbólico não permitido: C:\\l");
  // A character device without attribute data is reported as having unidentifiable attributes
  // rather than as a link.
  EXPECT_EQ(checkFileLink("NUL", info(FileKind::kCharDevice, 0, false)).Text(),
            "não foi possível identificar atributos: NUL");
}

TEST_F(Guards, ReparseBitThatIsGoneOnTheSecondLook) {
  // The second query no longer sees the reparse bit that the first reported.
  write(path("plain.bin"), "x");
  FileInfo stale;
  stale.kind = FileKind::kIrregular;
  stale.hasAttributeData = true;
  stale.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_EQ(checkFileLink(path("plain.bin"), stale).Text(),
            "atributos mudaram durante a operação: " + path("plain.bin") + "; tente novamente");
  EXPECT_FALSE(isRegularStorage(path("plain.bin"), stale));
  // For a path that does not exist, the second look fails outright. That system error comes back
  // after the "consultar tipo" prefix instead of the changed-attributes message.
  Error gone = checkFileLink(path("gone.bin"), stale);
  EXPECT_TRUE(gone.Text().starts_with("consultar tipo de arquivo especial " + path("gone.bin") +
                                      ": "))
      << gone.Text();
}

// noLinks accepts an existing folder, a path whose tail is missing and a file at the end of the
// path. It fails once a file stands where an ancestor folder should be.
TEST_F(Guards, NoLinksWalksTheAncestors) {
  write(path("file"), "x");
  ASSERT_FALSE(makeDir(path("dir")));
  EXPECT_FALSE(noLinks(path("dir")));
  EXPECT_FALSE(noLinks(path("missing\\deeper\\x")));
  EXPECT_FALSE(noLinks(path("file")));  // the path itself may be a file
  EXPECT_EQ(noLinks(path("file\\x\\y")).Text(), "ancestral não é pasta: " + path("file"));

  // safePath turns the "/" release path into a backslash path under the root and keeps spaces. It
  // rejects ".." components and runs the same ancestor check as noLinks.
  Result<std::string> joined = safePath(root_, "dir/a b/c.txt");
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(*joined, path("dir\\a b\\c.txt"));
  EXPECT_EQ(safePath(root_, "dir/../x").error().Text(), "componente inválido: \"..\"");
  EXPECT_EQ(safePath(root_, "file/x").error().Text(), "ancestral não é pasta: " + path("file"));
}

// makeDir creates all missing ancestors and succeeds again on an existing folder. A file at the
// path gives an mkdir-prefixed system error, and a file above the path gives the ancestor message.
TEST_F(Guards, MakeDirCreatesEveryMissingParent) {
  const std::string deep = path("a\\b\\c\\d");
  ASSERT_FALSE(makeDir(deep));
  Result<FileInfo> info = LinkStatus(deep);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->isDir());
  EXPECT_FALSE(makeDir(deep));  // already there

  write(path("a\\file"), "x");
  Error onFile = makeDir(path("a\\file"));
  EXPECT_TRUE(onFile.Text().starts_with("mkdir " + path("a\\file") + ": ")) << onFile.Text();
  EXPECT_EQ(makeDir(path("a\\file\\sub")).Text(), "ancestral não é pasta: " + path("a\\file"));

  // Paths beyond the classic length limit work too.
  std::string longPath = root_;
  // Thirty segments of 23 characters add 690 characters to root_, well past MAX_PATH. Creating,
  // writing and reading all go through such a path.
  for (int i = 0; i < 30; ++i) longPath += "\\segment-of-some-length";
  ASSERT_FALSE(makeDir(longPath)) << longPath.size();
  write(longPath + "\\f.bin", "abc");
  EXPECT_EQ(read(longPath + "\\f.bin"), "abc");
  // Only the a tree is removed here. The long chain sits directly under root_ and goes with
  // TearDown.
  ASSERT_FALSE(removeTree(path("a")));
  EXPECT_FALSE(exists(path("a")));
}

TEST_F(Guards, AReleasePathAtTheLengthLimitIsMadeWrittenAndRemoved) {
  // 1,018 folders and a name: 2,048 bytes, the longest release path there is.
  std::string rel;
  // The 1,018 "a/" pairs make 2,036 bytes, and the file name fills the remaining 12 up to
  // kMaxReleasePathBytes.
  for (int i = 0; i < 1018; ++i) rel += "a/";
  rel += std::string(kMaxReleasePathBytes - rel.size(), 'f');
  ASSERT_EQ(rel.size(), kMaxReleasePathBytes);
  Result<std::string> joined = safePath(root_, rel);
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  // winpath::Dir gives the parent of the joined path, so this creates all 1,018 nested folders at
  // once.
  ASSERT_FALSE(makeDir(winpath::Dir(*joined)));
  ASSERT_FALSE(atomicWrite(*joined, "deep", 0600));
  EXPECT_EQ(read(*joined), "deep");
  // One more component takes the path past the limit, so validatePath rejects it.
  EXPECT_FALSE(validatePath(rel + "/x").ok());
  ASSERT_FALSE(removeTree(path("a")));
  EXPECT_FALSE(exists(path("a")));
}

// A missing root is not an error. Nested folders, an empty folder and a read-only file are all
// removed, and so is a plain file given as the root.
TEST_F(Guards, RemoveTree) {
  EXPECT_FALSE(removeTree(path("missing")));
  ASSERT_FALSE(makeDir(path("t\\x\\y")));
  ASSERT_FALSE(makeDir(path("t\\empty")));
  write(path("t\\x\\y\\f.bin"), "1");
  write(path("t\\x\\ro.bin"), "2");
  SetFileAttributesW(Win32Path(path("t\\x\\ro.bin")).c_str(), FILE_ATTRIBUTE_READONLY);
  write(path("t\\top.bin"), "3");
  ASSERT_FALSE(removeTree(path("t")));
  EXPECT_FALSE(exists(path("t")));

  write(path("single.bin"), "x");  // a file as the root
  ASSERT_FALSE(removeTree(path("single.bin")));
  EXPECT_FALSE(exists(path("single.bin")));
}

TEST_F(Guards, RemoveTreeEmptiesDeepFoldersFromTheTopAndFallsBackWhenAMoveFails) {
  // Folders below the first level are moved up before they are emptied; where that move
  // fails, the folder is emptied in place. Either way the whole tree goes.
  for (bool movesFail : {false, true}) {
    ASSERT_FALSE(makeDir(path("t\\a\\b\\c\\d")));
    ASSERT_FALSE(makeDir(path("t\\a\\e")));
    write(path("t\\a\\b\\c\\d\\f.bin"), "1");
    write(path("t\\a\\b\\g.bin"), "2");
    // failing makes the first move fail and, with stopAfter, every move after it, so no folder is
    // moved up. counting only counts the moves.
    FailingFileOps failing({.failAt = 1, .stopAfter = true, .kindFilter = true, .onlyKind = FileOp::kMove});
    FailingFileOps counting({.kindFilter = true, .onlyKind = FileOp::kMove});
    ScopedFileOpHook scoped(movesFail ? &failing : &counting);
    ASSERT_FALSE(removeTree(path("t"))) << movesFail;
    EXPECT_FALSE(exists(path("t"))) << movesFail;
    // An empty root_ shows that no moved-up folder was left behind either.
    EXPECT_EQ(list(root_), std::vector<std::string>{}) << movesFail;
    if (!movesFail) {
      EXPECT_EQ(counting.count(), 4u);  // b, e, c and d were moved up
    }
  }
}

TEST_F(Guards, AtomicWriteReplacesWholeAndLeavesNoTemp) {
  const std::string target = path("state.json");
  ASSERT_FALSE(atomicWrite(target, "first", 0600));
  EXPECT_EQ(read(target), "first");
  // 3 << 20 is 3,145,728 bytes. This write replaces the five-byte file whole.
  const std::string big(3 << 20, 'z');
  ASSERT_FALSE(atomicWrite(target, big, 0600));
  EXPECT_TRUE(read(target) == big);
  // Only the target is listed, so neither write left a temporary file.
  EXPECT_EQ(list(root_), std::vector<std::string>{"state.json"});

  ASSERT_FALSE(atomicWrite(path("ro.txt"), "r", 0400));
  // Mode 0400 is carried over as the read-only attribute.
  EXPECT_TRUE(GetFileAttributesW(Win32Path(path("ro.txt")).c_str()) & FILE_ATTRIBUTE_READONLY);

  // A folder in the target's place: the rename fails, the temporary file goes.
  ASSERT_FALSE(makeDir(path("taken")));
  EXPECT_TRUE(atomicWrite(path("taken"), "x", 0600));
  // The three names left are state.json, ro.txt and the taken folder, so the temporary file of the
  // failed write is gone.
  EXPECT_EQ(list(root_).size(), 3u);
}

// Each case fails the first operation of one kind with one system code. The returned error must
// carry that code, the hook must have failed exactly once, the old content must stay and no
// temporary file may remain.
TEST_F(Guards, AtomicWriteFailureKeepsTheOldFile) {
  const std::string target = path("journal.json");
  ASSERT_FALSE(atomicWrite(target, "old", 0600));
  struct Case {
    FileOp op;
    DWORD code;
  } cases[] = {
      {FileOp::kCreate, ERROR_DISK_FULL},
      {FileOp::kWrite, ERROR_DISK_FULL},
      {FileOp::kFlush, ERROR_IO_DEVICE},
      {FileOp::kRename, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    FailingFileOps hook({.failAt = 1, .kindFilter = true, .onlyKind = c.op, .code = c.code});
    ScopedFileOpHook scope(&hook);
    Error e = atomicWrite(target, "new", 0600);
    ASSERT_TRUE(e) << FileOpName(c.op);
    EXPECT_TRUE(e.IsSystem(c.code)) << e.Text();
    EXPECT_EQ(hook.failed(), 1u);
    EXPECT_EQ(read(target), "old") << FileOpName(c.op);
    EXPECT_EQ(list(root_), std::vector<std::string>{"journal.json"}) << FileOpName(c.op);
  }
  // With no hook installed, the same write succeeds, so the failures above came from the hook
  // alone.
  ASSERT_FALSE(atomicWrite(target, "new", 0600));
  EXPECT_EQ(read(target), "new");
}

TEST_F(Guards, AtomicWriteStoppedAtEveryOperation) {
  // Stopping everything from the n-th operation on, as a killed process would: the target is
  // always the old or the complete new content. Only a stop before the rename can leave the
  // temporary file behind (the cleanup is stopped too).
  const std::string target = path("installed-version");
  // An empty configuration fails nothing and only counts, giving the number of hooked operations
  // in one successful write.
  FailingFileOps counter({});
  {
    ScopedFileOpHook scope(&counter);
    ASSERT_FALSE(atomicWrite(target, "1.0", 0600));
  }
  const std::uint64_t ops = counter.count();
  EXPECT_EQ(ops, 4u);  // create, write, flush, rename
  // For each n from 1 to 4, the tree is rebuilt holding "1.0" and then every operation from the
  // n-th on fails. At n = 4 only the rename is stopped.
  for (std::uint64_t n = 1; n <= ops; ++n) {
    ASSERT_FALSE(removeTree(root_));
    ASSERT_FALSE(makeDir(root_));
    ASSERT_FALSE(atomicWrite(target, "1.0", 0600));
    FailingFileOps stop({.failAt = n, .stopAfter = true});
    {
      ScopedFileOpHook scope(&stop);
      EXPECT_TRUE(atomicWrite(target, "2.0.0.1", 0600)) << n;
    }
    EXPECT_EQ(read(target), "1.0") << n;
    for (const std::string& name : list(root_)) {
      // Besides the target, only names starting with kTempPrefix may remain.
      EXPECT_TRUE(name == "installed-version" || name.starts_with(kTempPrefix)) << name;
    }
  }
}

// acquireLock holds the file exclusively. A second acquire in the same process fails with the
// sharing-violation message, and after Release the lock can be taken again, while the file itself
// is kept.
TEST_F(Guards, LockIsExclusiveInTheProcessToo) {
  const std::string file = path("lock");
  Result<Lock> first = acquireLock(file);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  Result<Lock> second = acquireLock(file);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Text(), "outra operação está usando esta instalação: " +
                                       SystemMessage(ERROR_SHARING_VIOLATION));
  first->Release();
  Result<Lock> again = acquireLock(file);
  EXPECT_TRUE(again.ok()) << again.error().Text();
  again->Release();
  EXPECT_TRUE(exists(file));  // the lock file stays
}

}  // namespace
}  // namespace lumvik::release
