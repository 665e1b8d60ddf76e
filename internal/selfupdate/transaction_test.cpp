#include "internal/selfupdate/transaction.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <map>

#include "common/build_settings.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "launcher/core/launcher_startup.h"

namespace lumvik::selfupdate {
namespace {

std::wstring W(std::string_view s) { return Utf8ToWide(s); }

void put(const std::string& path, std::string_view bytes) {
  ASSERT_FALSE(MakeFolders(winpath::Dir(path)));
  HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD wrote = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(h);
}

std::string get(const std::string& path) {
  Result<std::string> r = Read(path, 1 << 20);
  return r.ok() ? *r : "<missing>";
}

bool there(const std::string& path) { return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Names in a folder (files and folders), sorted.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W(folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::string n = WideToUtf8(fd.cFileName);
    if (n != "." && n != "..") out.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

File record(std::string name, std::string_view bytes) {
  return File{std::move(name), static_cast<std::int64_t>(bytes.size()), Sha256Hex(bytes)};
}

// A launcher folder holding the four old programs and the recovery program, and a stage
// holding a release of the four programs plus one library the folder did not have.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    base_ = winpath::Join(WideToUtf8(tmp), "lumvik-tx-" +
                                               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                               "-" + std::to_string(GetCurrentProcessId()));
    RemoveTree(base_);
    root_ = winpath::Join(base_, "launcher");
    stage_ = winpath::Join(base_, "stage");
    put(at(kRecoveryExe), "recovery");
    for (const std::string& name : requiredComponents()) {
      old_[name] = "old " + name;
      fresh_[name] = "new " + name + " of 0.3.0.11";
    }
    fresh_["msvcp140.dll"] = "new runtime library";
    for (auto& [name, bytes] : old_) put(at(name), bytes);
    catalog_.Schema = 1;
    catalog_.Version = "0.3.0.11";
    catalog_.SHA256 = Sha256Hex("installer");
    for (const std::string& name : std::vector<std::string>{"LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe",
                                                            "LumvikPckTool.exe", "LumvikGRSelfUpdate.exe",
                                                            "msvcp140.dll"}) {
      put(winpath::Join(stage_, name), fresh_[name]);
      catalog_.Files.push_back(record(name, fresh_[name]));
    }
  }
  void TearDown() override { RemoveTree(base_); }

  std::string at(std::string_view name) const { return winpath::Join(root_, name); }
  std::string tx(std::string_view name) const { return winpath::Join(Tx(root_), name); }

  void expectOld() {
    for (auto& [name, bytes] : old_) EXPECT_EQ(get(at(name)), bytes) << name;
    EXPECT_FALSE(there(at("msvcp140.dll")));
  }
  void expectNew() {
    for (auto& [name, bytes] : fresh_) EXPECT_EQ(get(at(name)), bytes) << name;
  }
  std::string phase() {
    Journal j;
    Error e = ReadJournal(root_, &j);
    return e ? e.Text() : j.Phase;
  }
  Journal prepare() {
    Result<Journal> j = PrepareTransaction(root_, stage_, catalog_);
    EXPECT_TRUE(j.ok()) << j.error().Text();
    return j.ok() ? *j : Journal{};
  }
  // Nothing of ours in the launcher folder but the programs and the transaction folder.
  void expectNoLitter() {
    for (const std::string& n : names(root_)) {
      EXPECT_NE(n.rfind(".copy-", 0), 0u) << n;
      EXPECT_NE(n.rfind(".write-", 0), 0u) << n;
    }
    for (const std::string& n : names(Tx(root_))) EXPECT_EQ(n.find("-"), std::string::npos) << n;
  }

  std::string base_, root_, stage_;
  std::map<std::string, std::string> old_, fresh_;
  Catalog catalog_;
};

TEST_F(TransactionTest, RootRules) {
  EXPECT_EQ(Root("C:\\").error().Text(), "installation root cannot be a volume");
  EXPECT_EQ(Root("C:").error().Text(), "installation root cannot be a volume");
  EXPECT_EQ(Root(stage_).error().Text(), "recovery component is missing; reinstall launcher");
  Result<std::string> ok = Root(root_ + "\\.\\");
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(*ok, root_);
}

TEST_F(TransactionTest, PrepareApplyCommit) {
  Journal j = prepare();
  EXPECT_EQ(phase(), "prepared");
  ASSERT_EQ(j.Entries.size(), 5u);
  EXPECT_TRUE(j.Entries[0].Old.present);
  EXPECT_EQ(j.Entries[0].Old.file.SHA256, Sha256Hex(old_["LumvikGRLauncher.exe"]));
  EXPECT_FALSE(j.Entries[4].Old.present);
  EXPECT_EQ(get(tx("backup\\LumvikPckTool.exe")), old_["LumvikPckTool.exe"]);
  EXPECT_EQ(get(tx("new\\msvcp140.dll")), fresh_["msvcp140.dll"]);
  Result<Journal> again = PrepareTransaction(root_, stage_, catalog_);
  EXPECT_EQ(again.error().Text(), "pending recovery must complete first");
  expectOld();

  // The token the new launcher gets is one its start-up keeps, read from the journal on disk
  // as the launcher reads it; before the files are replaced it is not.
  EXPECT_EQ(launcher::CheckSelfUpdateToken(W(j.Token), W(root_)), L"");
  ASSERT_FALSE(ApplyFiles(root_, j));
  EXPECT_EQ(phase(), "testing");
  EXPECT_EQ(launcher::CheckSelfUpdateToken(W(j.Token), W(root_)), W(j.Token));
  expectNew();

  put(tx("ready-" + j.Token), "marker");
  ASSERT_FALSE(Commit(root_, j));
  expectNew();
  EXPECT_EQ(names(Tx(root_)), std::vector<std::string>{"ready-" + j.Token});
  EXPECT_FALSE(Failed(root_, catalog_));
}

TEST_F(TransactionTest, RecoverRestoresAndRecordsTheRelease) {
  Journal j = prepare();
  ASSERT_FALSE(ApplyFiles(root_, j));
  ASSERT_FALSE(Recover(root_));
  expectOld();
  EXPECT_TRUE(Failed(root_, catalog_));
  EXPECT_EQ(get(tx("failed.json")), "{\"sha256\":\"" + catalog_.SHA256 + "\",\"version\":\"0.3.0.11\"}");
  EXPECT_EQ(names(Tx(root_)), std::vector<std::string>{"failed.json"});
  expectNoLitter();
  EXPECT_FALSE(Recover(root_));  // nothing left to do
  Catalog other = catalog_;
  other.Version = "0.3.0.12";
  EXPECT_FALSE(Failed(root_, other));
}

TEST_F(TransactionTest, RecoverRepeatsAfterAnInterruptedRollback) {
  Journal j = prepare();
  ASSERT_FALSE(ApplyFiles(root_, j));
  // A roll-back that stopped half-way: two files restored, the added one already removed.
  j.Phase = "rollingback";
  ASSERT_FALSE(SaveJournal(root_, j));
  put(at("LumvikGRLauncher.exe"), old_["LumvikGRLauncher.exe"]);
  put(at("LumvikGRUpdateWorker.exe"), old_["LumvikGRUpdateWorker.exe"]);
  DeleteFileW(W(at("msvcp140.dll")).c_str());
  ASSERT_FALSE(Recover(root_));
  expectOld();
  EXPECT_EQ(names(Tx(root_)), std::vector<std::string>{"failed.json"});
}

TEST_F(TransactionTest, ChangedFileStopsApplyBeforeItIsReplaced) {
  Journal j = prepare();
  put(at("LumvikGRUpdateWorker.exe"), "changed by someone");
  Error e = ApplyFiles(root_, j);
  EXPECT_EQ(e ? e.Text() : "<ok>", "integrity mismatch: LumvikGRUpdateWorker.exe");
  EXPECT_EQ(phase(), "applying");
  EXPECT_EQ(get(at("LumvikGRLauncher.exe")), fresh_["LumvikGRLauncher.exe"]);
  ASSERT_FALSE(Recover(root_));
  expectOld();  // the changed file, never replaced, is restored from its backup too
}

TEST_F(TransactionTest, AddedFileThatAppearedIsRefusedAndKept) {
  Journal j = prepare();
  put(at("msvcp140.dll"), "someone else's library");
  Error e = ApplyFiles(root_, j);
  EXPECT_EQ(e ? e.Text() : "<ok>", "new target appeared during update");
  Error r = Recover(root_);
  EXPECT_EQ(r ? r.Text().substr(0, 29) : "<ok>", "unexpected target preserved: ");
  EXPECT_EQ(get(at("msvcp140.dll")), "someone else's library");
  EXPECT_EQ(phase(), "rollingback");
}

// A file held open (the new launcher still running) stops the roll-back before it changes
// anything; once it is closed the same journal rolls back completely.
TEST_F(TransactionTest, RecoverProbesBeforeChangingAnything) {
  Journal j = prepare();
  ASSERT_FALSE(ApplyFiles(root_, j));
  HANDLE held = CreateFileW(W(at("LumvikPckTool.exe")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Error e = Recover(root_);
  EXPECT_TRUE(IsInUse(e)) << (e ? e.Text() : "<ok>");
  expectNew();
  EXPECT_EQ(phase(), "testing");
  EXPECT_FALSE(there(tx("failed.json")));
  CloseHandle(held);
  ASSERT_FALSE(Recover(root_));
  expectOld();
}

TEST_F(TransactionTest, ApplyProbesBeforeTheFirstSave) {
  Journal j = prepare();
  HANDLE held = CreateFileW(W(at("LumvikGRSelfUpdate.exe")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ApplyFiles(root_, j));
  CloseHandle(held);
  EXPECT_EQ(phase(), "prepared");
  expectOld();
  ASSERT_FALSE(Recover(root_));
  EXPECT_FALSE(there(JournalPath(root_)));
  EXPECT_FALSE(there(tx("failed.json")));
}

// An old file past the journal's size limit is refused before anything is saved: a journal
// that ReadJournal refuses would make every later start rescue and fail.
TEST_F(TransactionTest, OversizedOldFileRefusesThePrepare) {
  HANDLE h = CreateFileW(W(at("msvcp140.dll")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD ret = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = 268435457;
  SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
  Result<Journal> j = PrepareTransaction(root_, stage_, catalog_);
  ASSERT_FALSE(j.ok());
  EXPECT_EQ(j.error().Text(), "unsafe backup entry: msvcp140.dll is too large");
  EXPECT_FALSE(there(JournalPath(root_)));
}

// A journal that exists but cannot be read (a share out of reach for a moment, a refusal) is no
// missing journal: the rescue fails and the update caught mid-way keeps every file.
TEST_F(TransactionTest, RecoverChangesNothingWhenTheJournalCannotBeRead) {
  if (!build::kTestHooks) GTEST_SKIP() << "needs the read-fault seam";
  Journal j = prepare();
  ASSERT_FALSE(ApplyFiles(root_, j));
  const std::vector<std::string> before = names(Tx(root_));
  for (DWORD code : {ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME, ERROR_NETNAME_DELETED, ERROR_ACCESS_DENIED}) {
    SetEnvironmentVariableW(L"LUMVIK_HOOK_READ_FAULT", (L"journal.json:" + std::to_wstring(code)).c_str());
    Error e = Recover(root_);
    SetEnvironmentVariableW(L"LUMVIK_HOOK_READ_FAULT", nullptr);
    EXPECT_TRUE(e.IsSystem(code)) << code << ": " << (e ? e.Text() : "<ok>");
    EXPECT_EQ(names(Tx(root_)), before) << code;
    EXPECT_EQ(get(tx("backup\\LumvikGRLauncher.exe")), old_["LumvikGRLauncher.exe"]) << code;
    expectNew();
  }
  EXPECT_EQ(phase(), "testing");
  ASSERT_FALSE(Recover(root_));
  expectOld();
}

// A stale temporary that cannot be deleted (here held open) stays and is named on the error
// stream, once per clean-up; the commit and a later rescue still succeed.
TEST_F(TransactionTest, UndeletableStaleTemporaryNeverFailsTheCleanup) {
  Journal j = prepare();
  ASSERT_FALSE(ApplyFiles(root_, j));
  const std::string stale = tx(".write-1-2-3");
  put(stale, "left by a killed run");
  put(tx(".copy-4-5-6"), "y");
  HANDLE held = CreateFileW(W(stale).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string errors = winpath::Join(base_, "stderr.txt");
  HANDLE out = CreateFileW(W(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, out);
  Error committed = Commit(root_, j);
  Error rescued = Recover(root_);  // no journal left: only the clean-up
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(out);
  CloseHandle(held);
  EXPECT_FALSE(committed) << committed.Text();
  EXPECT_FALSE(rescued) << rescued.Text();
  expectNew();
  EXPECT_EQ(names(Tx(root_)), std::vector<std::string>{".write-1-2-3"});
  std::string said = get(errors);
  std::string line = "stale temporary file left in place: remove " + stale + ": ";
  ASSERT_EQ(said.find(line), 0u) << said;
  EXPECT_NE(said.find(line, 1), std::string::npos) << said;   // the rescue's clean-up names it again
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_EQ(said.find(".copy-"), std::string::npos) << said;  // deleted, so not named
  ASSERT_FALSE(Cleanup(root_));
  EXPECT_TRUE(names(Tx(root_)).empty());
}

TEST_F(TransactionTest, CleanupRemovesStaleTemporaries) {
  put(tx(".write-1-2-3"), "x");
  put(tx(".copy-4-5-6"), "y");
  put(tx("failed.json"), "{}");
  ASSERT_FALSE(Cleanup(root_));
  EXPECT_EQ(names(Tx(root_)), std::vector<std::string>{"failed.json"});
}

TEST_F(TransactionTest, FailedNeedsBothMembers) {
  put(tx("failed.json"), "{\"sha256\":\"" + catalog_.SHA256 + "\"}");
  EXPECT_FALSE(Failed(root_, catalog_));
  put(tx("failed.json"), "{\"sha256\":\"" + catalog_.SHA256 + "\",\"version\":\"0.3.0.11\",\"x\":\"1\"}");
  EXPECT_TRUE(Failed(root_, catalog_));  // a map of texts: other keys do not count
  put(tx("failed.json"), "{\"sha256\":1}");
  EXPECT_FALSE(Failed(root_, catalog_));
}

}  // namespace
}  // namespace lumvik::selfupdate
