/*
 * Tests the Windows file and process primitives against real files in scratch folders.
 * Cross-process cases start the selfupdate_probe.exe helper to hold a file open or to sleep. They
 * show that Atomic keeps old content when its rename fails, that Lock excludes other processes and
 * this one, that ProbeReplacement sees other holders, and that Parent checks a process's image and
 * waits for it. Link cases need a fixture made from the Linux side and are skipped without it.
 */
#include "internal/selfupdate/platform_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/test_support.h"
#include "internal/selfupdate/transaction.h"

namespace lumvik::selfupdate {
namespace {

using namespace testing;

// The helper is expected beside the test program.
std::string probeProgram() { return winpath::Join(TestProgramFolder(), "selfupdate_probe.exe"); }

// Temporary names start with a dot (".write-", ".copy-"), so any such name left in the folder
// means one was not removed.
bool anyTemporary(const std::string& dir) {
  auto names = ListFolder(dir);
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
}

TEST(Atomic, CreatesFoldersAndReplacesWhole) {
  const ScratchFolder dirScratch("selfupdate-atomic");
  const std::string& dir = dirScratch.path();
  std::string path = winpath::Join(dir, "a\\b\\release.json");
  // An Error tests false on success, hence ASSERT_FALSE. The first call also creates a\b.
  ASSERT_FALSE(Atomic(path, "first"));
  ASSERT_FALSE(Atomic(path, "second, longer"));
  EXPECT_EQ(ReadFileBytes(path), "second, longer");
  // An empty content still replaces the file, leaving it empty.
  ASSERT_FALSE(Atomic(path, ""));
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_FALSE(anyTemporary(winpath::Dir(path)));
}

TEST(Atomic, FailureKeepsTheOldContentAndNoTemporary) {
  const ScratchFolder dirScratch("selfupdate-atomic-fail");
  const std::string& dir = dirScratch.path();
  std::string path = winpath::Join(dir, "release.json");
  WriteFileBytes(path, "old");
  {
    Probe holder;  // another process holds the target open: the rename fails
    StartProbe(holder, probeProgram(), {"hold", path, "none", "60000"});
    EXPECT_TRUE(Atomic(path, "new"));
  }
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_FALSE(anyTemporary(dir));
  // a folder where the file must go
  std::string folderTarget = winpath::Join(dir, "stage");
  ASSERT_FALSE(MakeFolders(winpath::Join(folderTarget, "inner")));
  // The rename cannot replace a folder, so Atomic fails and the folder keeps its content.
  EXPECT_TRUE(Atomic(folderTarget, "x"));
  EXPECT_TRUE(Exists(winpath::Join(folderTarget, "inner")));
  // a file where a folder must go
  EXPECT_TRUE(Atomic(winpath::Join(path, "below"), "x"));
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_FALSE(anyTemporary(dir));
}

TEST(RemoveTree, MissingIsSuccessAndTreesGoWhole) {
  const ScratchFolder dirScratch("selfupdate-tree");
  const std::string& dir = dirScratch.path();
  // A missing path counts as removed.
  EXPECT_FALSE(RemoveTree(winpath::Join(dir, "missing")));
  std::string tree = winpath::Join(dir, "stage");
  ASSERT_FALSE(Atomic(winpath::Join(tree, "a\\b\\c.txt"), "c"));
  ASSERT_FALSE(Atomic(winpath::Join(tree, "d.txt"), "d"));
  EXPECT_FALSE(RemoveTree(tree));
  EXPECT_FALSE(Exists(tree));
  std::string file = winpath::Join(dir, "single");
  WriteFileBytes(file, "x");
  // A plain file is accepted too and removed.
  EXPECT_FALSE(RemoveTree(file));
  EXPECT_FALSE(Exists(file));
}

TEST(Lock, ExclusiveAcrossProcesses) {
  const ScratchFolder dirScratch("selfupdate-lock");
  const std::string& dir = dirScratch.path();
  std::string path = winpath::Join(dir, "download.lock");
  {
    Probe other;
    StartProbe(other, probeProgram(), {"hold", path, "none", "60000"});
    Result<FileLock> busy = Lock(path);
    ASSERT_FALSE(busy.ok());
    // Lock wraps its cause, so both the message prefix and the sharing-violation code are visible.
    EXPECT_EQ(busy.error().Text().rfind("another launcher update is active: ", 0), 0u) << busy.error().Text();
    EXPECT_TRUE(busy.error().IsSystem(ERROR_SHARING_VIOLATION));
  }
  Result<FileLock> mine = Lock(path);
  ASSERT_TRUE(mine.ok()) << mine.error().Text();
  EXPECT_FALSE(Lock(path).ok());  // a second holder in this process too
  mine->Release();
  EXPECT_TRUE(Lock(path).ok());
  EXPECT_TRUE(Exists(path));  // the lock file is never deleted
}

TEST(ProbeReplacement, FailsWhileAnotherProcessHoldsTheFile) {
  const ScratchFolder dirScratch("selfupdate-probe");
  const std::string& dir = dirScratch.path();
  std::string path = winpath::Join(dir, "LumvikGRLauncher.exe");
  WriteFileBytes(path, "exe");
  {
    Probe other;
    StartProbe(other, probeProgram(), {"hold", path, "all", "60000"});
    // ProbeReplacement opens with no sharing, so any other open handle makes it fail.
    EXPECT_TRUE(ProbeReplacement(path));
  }
  EXPECT_FALSE(ProbeReplacement(path));
  // A missing file is an error too, since the probe opens only existing files.
  EXPECT_TRUE(ProbeReplacement(winpath::Join(dir, "missing.exe")));
}

TEST(Parent, ChecksTheImageAndWaits) {
  const ScratchFolder rootScratch("selfupdate-parent");
  const std::string& root = rootScratch.path();
  std::string launcher = winpath::Join(root, "LumvikGRLauncher.exe");
  ASSERT_TRUE(CopyFileW(Utf8ToWide(probeProgram()).c_str(), Utf8ToWide(launcher).c_str(), FALSE));
  {
    Probe running;
    StartProbe(running, launcher, {"sleep", "60000"});
    // The root is passed in upper case; Parent lower-cases both paths before comparing them.
    Result<ParentProcess> p = Parent(running.pid, ToUpperAscii(root));  // letter case folded
    ASSERT_TRUE(p.ok()) << p.error().Text();
    // A 50 ms wait on a still-running process times out with the postponement message.
    EXPECT_EQ(p->waitParentExit(std::chrono::milliseconds(50)).Text(),
              "launcher did not close; update postponed");
    Result<ParentProcess> elsewhere = Parent(running.pid, winpath::Join(root, "other"));
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error().Text().rfind("unexpected parent process: ", 0), 0u);
    TerminateProcess(running.process.get(), 0);
    DWORD start = GetTickCount();
    // The wait allows 90 s, but the process was just terminated, so it must return within 10 s.
    EXPECT_FALSE(p->waitParentExit(std::chrono::seconds(90)));
    EXPECT_LT(GetTickCount() - start, 10000u);
  }
  Probe otherProgram;
  StartProbe(otherProgram, probeProgram(), {"sleep", "60000"});
  // The helper runs under its own name, not LumvikGRLauncher.exe in root, so Parent refuses it.
  Result<ParentProcess> wrong = Parent(otherProgram.pid, root);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().Text().rfind("unexpected parent process: ", 0), 0u);
  DWORD ended = otherProgram.pid;
  TerminateProcess(otherProgram.process.get(), 0);
  WaitForSingleObject(otherProgram.process.get(), 5000);
  otherProgram.process.reset();
  // the server forgets an ended process a moment after its last handle closed
  Result<ParentProcess> gone = Parent(ended, root);
  // Polls up to 50 times, 100 ms apart (about 5 s), until Parent reports ERROR_INVALID_PARAMETER
  // for the ended pid.
  for (int i = 0; i < 50 && gone.error().SystemCode() != ERROR_INVALID_PARAMETER; ++i) {
    Sleep(100);
    gone = Parent(ended, root);
  }
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().SystemCode(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST(Root, RefusesVolumesAndFoldersWithoutTheRecoveryProgram) {
  // A drive root, with or without a backslash, is refused.
  EXPECT_EQ(Root("C:\\").error().Text(), "installation root cannot be a volume");
  EXPECT_EQ(Root("C:").error().Text(), "installation root cannot be a volume");
  const ScratchFolder dirScratch("selfupdate-root");
  const std::string& dir = dirScratch.path();
  EXPECT_EQ(Root(dir).error().Text(), "recovery component is missing; reinstall launcher");
  WriteFileBytes(winpath::Join(dir, "LumvikGRLauncherRecovery.exe"), "x");
  // Root returns the cleaned path, so the trailing "\.\" is dropped.
  EXPECT_EQ(Root(dir + "\\.\\").value(), dir);
  // CacheKey ignores letter case and is 16 characters long. Cache names its folder by it and
  // creates it.
  EXPECT_EQ(CacheKey(ToUpperAscii(dir)), CacheKey(dir));
  EXPECT_EQ(CacheKey(dir).size(), 16u);
  Result<std::string> cache = Cache(dir);
  ASSERT_TRUE(cache.ok()) << cache.error().Text();
  EXPECT_EQ(winpath::Base(*cache), CacheKey(dir));
  EXPECT_TRUE(Exists(*cache));
}

// The cache folder lies in the session's LOCALAPPDATA when that is an absolute path, else in the
// shell's local application data folder, which the session's variable names too.
TEST(Cache, FollowsTheLocalDataVariableAndFallsBackToTheKnownFolder) {
  const ScratchFolder dirScratch("selfupdate-cache-root");
  const std::string& dir = dirScratch.path();
  // 32768 wide characters hold any environment value; resize trims to the length
  // GetEnvironmentVariableW returns.
  std::wstring saved(32768, L'\0');
  saved.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", saved.data(), static_cast<DWORD>(saved.size())));
  ASSERT_FALSE(saved.empty());
  const std::string known = winpath::Join(WideToUtf8(saved), "LumvikGRLauncher\\self-updates\\" + CacheKey(dir));

  const ScratchFolder elsewhereScratch("selfupdate-local-data");

  const std::string& elsewhere = elsewhereScratch.path();
  SetEnvironmentVariableW(L"LOCALAPPDATA", Utf8ToWide(elsewhere).c_str());
  Result<std::string> moved = Cache(dir);
  // A relative value, an empty one and a removed variable (nullptr deletes it) must each fall back
  // to the known folder.
  for (const wchar_t* unusable : {L"relative\\folder", L"", static_cast<const wchar_t*>(nullptr)}) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", unusable);
    Result<std::string> fallback = Cache(dir);
    ASSERT_TRUE(fallback.ok()) << fallback.error().Text();
    EXPECT_EQ(*fallback, known) << (unusable ? WideToUtf8(unusable) : "unset");
  }
  SetEnvironmentVariableW(L"LOCALAPPDATA", saved.c_str());
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(*moved, winpath::Join(elsewhere, "LumvikGRLauncher\\self-updates\\" + CacheKey(dir)));
  EXPECT_TRUE(Exists(*moved));
}

// Links can only be made from the Linux side: the ctest entry "selfupdate_links" makes
// <fixture>\target and <fixture>\link (a Unix folder symlink) and names the fixture here.
std::string linkFixture() {
  wchar_t value[1024];
  DWORD n = GetEnvironmentVariableW(L"LUMVIK_LINK_FIXTURE", value, 1024);
  // When the buffer is too small, GetEnvironmentVariableW returns the size it needs, so n >= 1024
  // counts as no fixture.
  return n > 0 && n < 1024 ? WideToUtf8(value) : std::string();
}

TEST(Links, NoLinksAndRemoveTreeRefuseThem) {
  std::string fixture = linkFixture();
  if (fixture.empty()) GTEST_SKIP() << "needs the link fixture (ctest entry selfupdate_links)";
  std::string link = winpath::Join(fixture, "link");
  std::string target = winpath::Join(fixture, "target");
  EXPECT_EQ(NoLinks(link).Text(), "link/reparse blocked: " + link);
  // A path below the link reports the link itself as the blocked level.
  EXPECT_EQ(NoLinks(winpath::Join(link, "inner\\file.txt")).Text(), "link/reparse blocked: " + link);
  // Levels that do not exist yet below a real folder are not links.
  EXPECT_FALSE(NoLinks(winpath::Join(target, "not\\yet\\there.txt")));
  EXPECT_EQ(Root(link).error().Text(), "link/reparse blocked: " + link);
  // a tree holding the link anywhere is refused whole
  EXPECT_EQ(RemoveTree(fixture).Text(), "link/reparse blocked: " + link);
  EXPECT_TRUE(Exists(winpath::Join(target, "keep.txt")));
  EXPECT_TRUE(Exists(winpath::Join(fixture, "sibling.txt")));
  // Writing through the link is refused too.
  EXPECT_TRUE(Atomic(winpath::Join(link, "x.txt"), "x"));
}

}  // namespace
}  // namespace lumvik::selfupdate
