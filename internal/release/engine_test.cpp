/*
 * Runs the update engine through syncWithBlocks against a fresh root with an in-memory block
 * source, then compares the root's snapshot, the blocks requested and the progress records with
 * what each case expects. Failures are injected with FileOpHook objects that ScopedFileOpHook
 * installs for one block of code, so that each file operation passes through their Before first
 * and fails when it returns an error. The cases cover installs, updates, repairs, the run's block
 * cache, failures before and during the apply, a failed rollback and a cancel, then the URL,
 * redirect and companion-name rules.
 */
#include "internal/release/engine_internal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/format.h"
#include "internal/release/fileops.h"
#include "internal/release/journal.h"
#include "internal/release/test_release.h"
#include "internal/release/test_root.h"

namespace lumvik::release {
namespace {

using namespace testing;

// Only names block URLs; blocks_ serves every block, so nothing is fetched from this host.
constexpr std::string_view kBase = "https://localhost/pub/";

// A content of n bytes that differs for every seed.
std::string content(std::size_t n, int seed) {
  std::string s(n, '\0');
  // A xorshift generator: the +1 keeps seed 0 from the zero state, which xorshift never leaves,
  // and each byte takes the state's low 8 bits.
  std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Keeps every progress record of a run in order; the sink captures this, so the Records must
// outlive the run.
struct Records {
  std::vector<Progress> all;
  ProgressSink sink() {
    return [this](const Progress& p) { all.push_back(p); };
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const Progress& p : all) {
      // Collapses runs of one phase, so a phase that comes back after another is listed again.
      if (out.empty() || out.back() != p.Phase) out.push_back(p.Phase);
    }
    return out;
  }
  std::vector<Progress> of(std::string_view phase) const {
    std::vector<Progress> out;
    for (const Progress& p : all) {
      if (p.Phase == phase) out.push_back(p);
    }
    return out;
  }
};

// Each test gets its own root from RootTest; sync passes an empty pack runner, so a release with
// packages fails.
class Engine : public RootTest {
 protected:
  Engine() : RootTest("engine") {}
  Error sync(const Manifest& m, Records* log = nullptr, BeforeApplyHook hook = {},
             const Context& ctx = Context()) {
    return syncWithBlocks(ctx, root_, kBase, log ? log->sink() : ProgressSink(), std::move(hook),
                          {}, m, &blocks_);
  }
  // Serves the blocks added with addAll and counts the requests, in total and per SHA-256.
  MemoryBlocks blocks_;
};

// std::map keeps the paths sorted, so data/realm.data comes first in the manifest and
// update/ZOR_x64.exe last.
const std::map<std::string, std::string>& releaseOne() {
  // Built once on first use and never freed; the tests copy it before changing anything.
  static const auto* files = new std::map<std::string, std::string>{
      {"update/ZOR_x64.exe", content(3000, 1)},
      {"data/realm.data", content(kBlockSize + 1000, 2)},  // two blocks
      {"resources/ui/a.txt", "shared block"},
      {"resources/ui/b.txt", "shared block"},  // the same single block as a.txt
      {"resources/empty.bin", ""},
  };
  return *files;
}

TEST_F(Engine, InstallIntoAnEmptyRoot) {
  blocks_.addAll(releaseOne());
  Records log;
  ASSERT_FALSE(sync(manifestOf(releaseOne()), &log));
  EXPECT_EQ(snapshot(root_), expectedTree(releaseOne()));
  expectNoWorkLeft();
  // Every block once, the shared one too.
  EXPECT_EQ(blocks_.total, 4);
  for (const auto& [sha, n] : blocks_.requests) EXPECT_EQ(n, 1) << sha;

  EXPECT_EQ(log.phases(), (std::vector<std::string>{"checking", "downloading", "applying", "complete"}));
  const auto downloading = log.of("downloading");
  ASSERT_EQ(downloading.size(), 5u);  // one per block, the cached one too
  // Downloaded bytes: realm.data's two blocks (kBlockSize + 1000), the exe's 3000 and the 12-byte
  // shared block once; its second use comes from the cache and adds nothing.
  EXPECT_EQ(downloading.back().Message,
            Sprintf("Reconstruindo arquivo; download: %d bytes", kBlockSize + 1000 + 3000 + 12));
  EXPECT_EQ(downloading.front().File, "data/realm.data");  // manifest order
  const auto applying = log.of("applying");
  ASSERT_EQ(applying.size(), 10u);  // the first, then before (but for the first) and after each entry
  EXPECT_EQ(applying[0].File, "");
  // Five entries: every file, the empty one included, since nothing was installed.
  EXPECT_EQ(applying[0].TotalBytes, 5);
  EXPECT_EQ(applying.back().DoneBytes, 5);
  // The apply ends at 9900 of 10000; the last 100 come with the complete record.
  EXPECT_EQ(applying.back().OverallDone, 9900);
  EXPECT_EQ(applying[0].Unit, "files");
  const Progress& done = log.all.back();
  EXPECT_EQ(done.Phase, "complete");
  EXPECT_EQ(done.OverallDone, 10000);
  EXPECT_EQ(done.Message, Sprintf("Cliente atualizado. Download: %d bytes", kBlockSize + 4012));
  // The overall value never goes back.
  for (std::size_t i = 1; i < log.all.size(); ++i) {
    EXPECT_GE(log.all[i].OverallDone, log.all[i - 1].OverallDone) << i;
    EXPECT_EQ(log.all[i].OverallTotal, 10000);
  }
}

TEST_F(Engine, AMatchingInstallationOnlyChecks) {
  writeTree(root_, releaseOne());
  Records log;
  ASSERT_FALSE(sync(manifestOf(releaseOne()), &log));
  // Every file matches by size and hash, so no block is requested and no apply phase appears.
  EXPECT_EQ(blocks_.total, 0);
  EXPECT_EQ(log.phases(), (std::vector<std::string>{"checking", "complete"}));
  EXPECT_EQ(log.all.back().Message, "Cliente já está atualizado");
  EXPECT_EQ(log.all.back().DoneBytes, log.all.back().TotalBytes);
  EXPECT_EQ(log.of("checking").front().Message, "Verificando arquivos instalados");
  expectNoWorkLeft();
}

TEST_F(Engine, AnUpdateFetchesOnlyTheChangedBlock) {
  writeTree(root_, releaseOne());
  // A file the release doesn't list is left in place, as the expected tree shows.
  writeFile(at("old/dropped.txt"), "not in the new release");
  auto next = releaseOne();
  // The flipped byte and the 4 appended bytes all fall in the second block, so the first block
  // still matches at its offset.
  next["data/realm.data"][kBlockSize + 10] ^= 1;   // second block changed
  next["data/realm.data"].append("more");
  next["update/new.dll"] = "shared block";  // installed elsewhere only: fetched
  blocks_.addAll(next);
  Records log;
  ASSERT_FALSE(sync(manifestOf(next, "1.0.0.1"), &log));
  auto expected = expectedTree(next);
  expected["old/"] = "folder";
  expected["old/dropped.txt"] = Sha256Hex("not in the new release");
  EXPECT_EQ(snapshot(root_), expected);
  // The first block of realm.data came from the installed copy.
  EXPECT_EQ(blocks_.total, 2);
  EXPECT_EQ(blocks_.requests.count(Sha256Hex(next["data/realm.data"].substr(kBlockSize))), 1u);
  // Two entries, realm.data and new.dll; old/dropped.txt is not one of them.
  EXPECT_EQ(log.of("applying").front().TotalBytes, 2);
  expectNoWorkLeft();
}

TEST_F(Engine, ARepairRebuildsFromTheLocalCopy) {
  writeTree(root_, releaseOne());
  std::string broken = releaseOne().at("data/realm.data");
  // One flipped bit in the second block: the first block is taken from the installed copy, only
  // the damaged one from the host.
  broken[kBlockSize + 3] ^= 0x40;
  writeFile(at("data/realm.data"), broken);
  blocks_.addAll(releaseOne());
  ASSERT_FALSE(sync(manifestOf(releaseOne())));
  EXPECT_EQ(snapshot(root_), expectedTree(releaseOne()));
  EXPECT_EQ(blocks_.total, 1);  // only the damaged block
}

TEST_F(Engine, ABlockNeededTwiceIsFetchedOnceAndThenReadFromTheCache) {
  // Both files begin with the same full block and end in a different 1-byte block, so reusedBlocks
  // holds only that first block.
  std::map<std::string, std::string> files = {{"update/ZOR_x64.exe", "x"},
                                              {"a/1.bin", content(kBlockSize, 5) + "1"},
                                              {"b/2.bin", content(kBlockSize, 5) + "2"}};
  blocks_.addAll(files);
  // Only the shared block is written to the run's cache.
  struct CacheWrites : FileOpHook {
    int n = 0;
    Error Before(FileOp op, std::string_view, std::string_view to) override {
      // A block enters the run's cache by a rename whose target lies under a chunks folder, so
      // this counts cache writes.
      if (op == FileOp::kRename && to.find("\\chunks\\") != std::string_view::npos) ++n;
      return {};
    }
  } writes;
  {
    ScopedFileOpHook scoped(&writes);
    ASSERT_FALSE(sync(manifestOf(files)));
  }
  EXPECT_EQ(writes.n, 1);
  // The second file takes the shared block from the cache, so the host sees it once.
  EXPECT_EQ(blocks_.requests[Sha256Hex(content(kBlockSize, 5))], 1);
  EXPECT_EQ(snapshot(root_), expectedTree(files));
}

TEST_F(Engine, FailuresBeforeTheApplyChangeNothing) {
  writeTree(root_, releaseOne());
  const auto before = snapshot(root_);
  auto next = releaseOne();
  next["data/realm.data"] = "changed";
  next["resources/ui/c.txt"] = "new";
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    std::string error;
  } cases[] = {
      {"missing block", [](Manifest&) {}, "preparar data/realm.data: download do bloco retornou HTTP 404"},
      {"wrong file hash",
       [&](Manifest& m) {
         // The blocks stay added for this and every later case, so those fail for their own reason
         // and not a missing block; Files[0] is data/realm.data in sorted order.
         blocks_.addAll(next);
         m.Files[0].SHA256 = Sha256Hex("other");
       },
       "preparar data/realm.data: hash do arquivo reconstruído não confere"},
      {"packages without runner",
       [](Manifest& m) {
         // Schema 2 with a pack needs a PackRunner, which sync never passes.
         m.Schema = 2;
         m.Files.push_back(fileOf("resources/gfx.pck", "pck"));
         m.Packs.push_back(Pack{"resources/gfx.pck", "gfx", {fileOf("x.dds", "dds")}});
       },
       "esta publicação exige o atualizador nativo de PCK"},
      {"release rule", [](Manifest& m) { m.GameID = "other"; }, "jogo não suportado: \"other\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = manifestOf(next);
    c.change(m);
    Error e = sync(m);
    EXPECT_EQ(e.Text(), c.error);
    // Each failure leaves the root as it was before the first case.
    EXPECT_EQ(snapshot(root_), before);
    expectNoWorkLeft();
  }
}

TEST_F(Engine, AFolderWhereTheReleaseHasAFile) {
  writeTree(root_, releaseOne());
  // A folder now stands where the release has a file.
  removeAll(at("resources/ui/b.txt"));
  ASSERT_FALSE(makeDir(at("resources/ui/b.txt")));
  blocks_.addAll(releaseOne());
  const auto before = snapshot(root_);
  EXPECT_EQ(sync(manifestOf(releaseOne())).Text(), "não é arquivo regular: " + at("resources/ui/b.txt"));
  EXPECT_EQ(snapshot(root_), before);
  // The check fails before any staging, so no block is requested.
  EXPECT_EQ(blocks_.total, 0);
}

TEST_F(Engine, ABadCachedBlockFailsItsFile) {
  blocks_.addAll(releaseOne());
  const std::string sha = Sha256Hex(releaseOne().at("update/ZOR_x64.exe"));
  // A wrong block planted in the run's cache at the first record (the work folders exist then).
  BeforeApplyHook none;
  bool done = false;
  Error e = syncWithBlocks(Context(), root_, kBase,
                           [&](const Progress&) {
                             // The exe is a single block and the root is empty, so staging reads
                             // this wrong copy from the cache, and the error names that block.
                             if (!done) writeFile(state("chunks/" + sha), "wrong");
                             done = true;
                           },
                           none, {}, manifestOf(releaseOne()), &blocks_);
  EXPECT_EQ(e.Text(), "preparar update/ZOR_x64.exe: bloco em cache inválido: " + sha);
  // The failure comes before the apply, so the exe is never installed.
  EXPECT_FALSE(exists(at("update/ZOR_x64.exe")));
}

TEST_F(Engine, BusyLockAndLeftJournalRefuseTheRun) {
  // Makes the work folder so that this test can hold its lock first.
  ASSERT_FALSE(makeDir(transactionRoot(root_)));
  Result<Lock> held = acquireLock(state("lock"));
  ASSERT_TRUE(held.ok());
  // rfind at position 0 checks only that the text starts with the busy message.
  EXPECT_EQ(sync(manifestOf(releaseOne())).Text().rfind("outra operação está usando esta instalação: ", 0), 0u);
  held->Release();
  // A journal left in the committed state, as after a process killed during the apply.
  ASSERT_FALSE(writeJournal(root_, 1, kJournalCommitted, {{"a", true, false}}));
  writeFile(state("stage/a"), "kept for the recovery");
  EXPECT_EQ(sync(manifestOf(releaseOne())).Text(),
            "atualização interrompida; recupere a instalação antes de continuar");
  // The refused run leaves the staged file for the recovery.
  EXPECT_TRUE(exists(state("stage/a")));
}

TEST_F(Engine, TheBeforeApplyHookStopsTheRunBeforeAnythingChanges) {
  blocks_.addAll(releaseOne());
  int calls = 0;
  Error e = sync(manifestOf(releaseOne()), nullptr, [&] {
    ++calls;
    return Error::New("feche o jogo");
  });
  EXPECT_EQ(e.Text(), "feche o jogo");
  EXPECT_EQ(calls, 1);
  // The hook's error stops the run although every block was available: nothing is installed before
  // it returns without error.
  EXPECT_TRUE(snapshot(root_).empty());
  expectNoWorkLeft();
  // Also when nothing is pending.
  writeTree(root_, releaseOne());
  EXPECT_EQ(sync(manifestOf(releaseOne()), nullptr, [] { return Error::New("feche o jogo"); }).Text(),
            "feche o jogo");
}

// A failing move at entry k: the entries before it are restored and no journal remains.
TEST_F(Engine, AnApplyFailureRollsBackTheEarlierEntries) {
  auto old = releaseOne();
  auto next = releaseOne();
  // Every file changes, the empty one becoming "v2", so all five are replaced.
  for (auto& [path, bytes] : next) bytes += "v2";
  next["update/added.dll"] = "added";
  blocks_.addAll(next);
  // k runs one past the apply's 11 moves, so the last pass sees no failure and must succeed.
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    removeAll(root_);
    writeTree(root_, old);
    // Fails the k-th move with a sharing violation.
    FailingFileOps fail({.failAt = static_cast<std::uint64_t>(k), .kindFilter = true,
                         .onlyKind = FileOp::kMove, .code = ERROR_SHARING_VIOLATION});
    Error e;
    {
      ScopedFileOpHook scoped(&fail);
      e = sync(manifestOf(next));
    }
    // Six entries: five replaced (two moves each), one added (one move).
    if (k > 11) {
      EXPECT_FALSE(e) << e.Text();
      EXPECT_EQ(snapshot(root_), expectedTree(next));
      continue;
    }
    // Whichever entry fails, the error names the apply and carries the system's message for the
    // sharing violation.
    EXPECT_EQ(e.Text().rfind("aplicar ", 0), 0u) << e.Text();
    EXPECT_NE(e.Text().find(SystemMessage(ERROR_SHARING_VIOLATION)), std::string::npos) << e.Text();
    // Every earlier entry is restored, so the root matches the old release.
    EXPECT_EQ(snapshot(root_), expectedTree(old));
    expectNoWorkLeft();
  }
}

// A file at the length limit, 127 folders deep: its stage and backup chains are made and
// removed, both when the update goes through and when its apply is rolled back.
TEST_F(Engine, AnUpdateOfAFileAtTheLengthLimitAppliesOrRollsBack) {
  std::string deep;
  // Each segment is 16 characters, "folder-" plus eight digits and "/", for every i below 127, so
  // the folders take 2032 bytes and the file name fills the rest up to kMaxReleasePathBytes - 1.
  for (int i = 0; i < 127; ++i) deep += "folder-" + std::to_string(10000000 + i) + "/";
  deep += std::string(kMaxReleasePathBytes - 1 - deep.size(), 'f');
  ASSERT_EQ(deep.size(), kMaxReleasePathBytes - 1);
  auto old = releaseOne();
  old[deep] = content(3000, 7);
  auto next = old;
  next[deep] = content(3000, 8);
  blocks_.addAll(next);
  for (bool applyFails : {false, true}) {
    SCOPED_TRACE(applyFails);
    removeAll(root_);
    writeTree(root_, old);
    // The second move puts the staged file in place, after the old one went to the backup.
    FailingFileOps fail({.failAt = applyFails ? 2u : 0u, .kindFilter = true, .onlyKind = FileOp::kMove,
                         .code = ERROR_SHARING_VIOLATION});
    Error e;
    {
      ScopedFileOpHook scoped(&fail);
      e = sync(manifestOf(next, "1.0.0.1"));
    }
    // failAt 0 lets the run through; failAt 2 fails it after the old file went to the backup, and
    // the rollback puts that file back.
    EXPECT_EQ(static_cast<bool>(e), applyFails) << e.Text();
    EXPECT_EQ(readFile(at(deep)), applyFails ? old[deep] : next[deep]);
    expectNoWorkLeft();
  }
}

TEST_F(Engine, AFailedRollbackKeepsTheJournalForTheNextRecovery) {
  writeTree(root_, releaseOne());
  auto next = releaseOne();
  next["data/realm.data"] = "changed";
  next["resources/ui/a.txt"] = "changed too";
  blocks_.addAll(next);
  // The second entry's first move fails, then the rollback's move back of the first entry.
  FailingFileOps fail({.failAt = 3, .stopAfter = true, .kindFilter = true, .onlyKind = FileOp::kMove});
  // Fails every rename whose source lies under backup, which is how the rollback restores an
  // entry, and passes the rest to the move failures.
  struct Both : FileOpHook {
    FailingFileOps* moves;
    Error Before(FileOp op, std::string_view a, std::string_view b) override {
      if (op == FileOp::kRename && a.find("\\backup\\") != std::string_view::npos) {
        return Error::System(ERROR_SHARING_VIOLATION, "rename", a);
      }
      return moves->Before(op, a, b);
    }
  } hook;
  hook.moves = &fail;
  Error e;
  {
    ScopedFileOpHook scoped(&hook);
    e = sync(manifestOf(next));
  }
  const std::string text = e.Text();
  EXPECT_EQ(text.rfind("aplicar resources/ui/a.txt: ", 0), 0u) << text;
  // The apply's error and the failed restore appear together, the restore on its own line.
  EXPECT_NE(text.find("\nrecuperação pendente: restaurar data/realm.data: rename "), std::string::npos) << text;
  EXPECT_TRUE(RecoveryNeeded(root_));
  EXPECT_TRUE(exists(state("backup/data/realm.data")));
  // With the hook gone, the recovery restores the first entry from the backup the journal kept.
  ASSERT_FALSE(Recover(root_));
  EXPECT_EQ(snapshot(root_), expectedTree(releaseOne()));
  expectNoWorkLeft();
}

// Another program creates a file at a new release path during the apply: the non-replacing move
// fails that entry, the foreign file survives, and the apply is rolled back.
TEST_F(Engine, AFileCreatedDuringTheApplyIsNeverOverwritten) {
  writeTree(root_, releaseOne());
  auto next = releaseOne();
  next["data/realm.data"] = "changed";
  next["update/zz-new.dll"] = "ours";
  blocks_.addAll(next);
  // Creates the target just before the move into it, as another program could.
  struct Racer : FileOpHook {
    std::string target;
    Error Before(FileOp op, std::string_view, std::string_view to) override {
      if (op == FileOp::kMove && to == target) writeFile(target, "theirs");
      return {};
    }
  } hook;
  hook.target = at("update/zz-new.dll");
  Error e;
  {
    ScopedFileOpHook scoped(&hook);
    e = sync(manifestOf(next));
  }
  EXPECT_EQ(e.Text().rfind("aplicar update/zz-new.dll: ", 0), 0u) << e.Text();
  EXPECT_EQ(readFile(at("update/zz-new.dll")), "theirs");
  // The rollback restores realm.data and leaves the foreign file where it is.
  auto expected = expectedTree(releaseOne());
  expected["update/zz-new.dll"] = Sha256Hex("theirs");
  EXPECT_EQ(snapshot(root_), expected);
  expectNoWorkLeft();

  // Found by the check before the move: the entry fails with its own message.
  removeAll(at("update/zz-new.dll"));
  // The target now exists before applyEntry runs, so its own check refuses the entry before any
  // move.
  ASSERT_FALSE(makeDir(state("stage/update")));
  writeFile(state("stage/update/zz-new.dll"), "ours");
  writeFile(at("update/zz-new.dll"), "theirs");
  EXPECT_EQ(applyEntry(root_, transactionRoot(root_), "update/zz-new.dll", false, false).Text(),
            "arquivo foi criado durante atualização: " + at("update/zz-new.dll"));
}

TEST_F(Engine, ACancelAfterTheLastEntryUndoesTheWholeApply) {
  writeTree(root_, releaseOne());
  auto next = releaseOne();
  next["data/realm.data"] = "changed";
  next["resources/ui/b.txt"] = "changed";
  blocks_.addAll(next);
  auto [ctx, cancel] = WithCancelCause(Context());
  Records log;
  Error e = syncWithBlocks(ctx, root_, kBase,
                           [&, cancel = cancel](const Progress& p) {
                             log.all.push_back(p);
                             // DoneBytes 2 is reached after the second and last entry; the cancel
                             // there still undoes both.
                             if (p.Phase == "applying" && p.DoneBytes == 2) cancel();
                           },
                           {}, {}, manifestOf(next), &blocks_);
  EXPECT_TRUE(e.IsCanceled()) << e.Text();
  EXPECT_EQ(snapshot(root_), expectedTree(releaseOne()));
  expectNoWorkLeft();
}

TEST(ReleaseURL, Rules) {
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {
      {"https://updates.example/pub/", ""},
      {"http://localhost:8080/pub/", ""},
      {"http://LOCALHOST/pub/", ""},
      {"http://127.0.0.2/x/", ""},
      {"http://[::1]:9/x/", ""},
      {"http://updates.example/pub/", "downloads exigem HTTPS; HTTP é permitido somente em localhost"},
      {"ftp://localhost/pub/", "downloads exigem HTTPS; HTTP é permitido somente em localhost"},
      {"https://user@updates.example/pub/", "URL base de release inválida"},
      {"https://updates.example/pub/?x=1", "URL base de release inválida"},
      {"https://updates.example/pub/#top", "URL base de release inválida"},
      {"/pub/", "URL base de release inválida"},
  };
  // An accepted URL must give no error text, a rejected one exactly the expected text.
  for (const Case& c : cases) {
    Result<Url> u = releaseURL(c.url);
    EXPECT_EQ(u.ok() ? "" : u.error().Text(), c.error) << c.url;
  }
  // A trailing slash on the path is dropped before "/chunks/", and a base with no path gets just
  // "/chunks/<sha256>".
  EXPECT_EQ(chunkUrl(*releaseURL("https://h/pub/"), "ab").String(), "https://h/pub/chunks/ab");
  EXPECT_EQ(chunkUrl(*releaseURL("https://h/pub"), "ab").String(), "https://h/pub/chunks/ab");
  EXPECT_EQ(chunkUrl(*releaseURL("https://h"), "ab").String(), "https://h/chunks/ab");
}

TEST(ChunkRedirect, SameSchemeAndHostAtMostFourTimes) {
  const Url base = *releaseURL("https://updates.example:8443/pub/");
  auto at = [](std::string_view u) { return *ParseUrl(u); };
  const std::vector<Url> one{base};
  // Host letter case doesn't matter, and the path may change.
  EXPECT_FALSE(chunkRedirect(base, at("https://UPDATES.example:8443/other/chunks/x"), one));
  EXPECT_EQ(chunkRedirect(base, at("http://updates.example:8443/chunks/x"), one).Text(),
            "redirecionamento de download não permitido");
  // The base has an explicit port: another port fails, and so does the scheme's default port
  // below.
  EXPECT_TRUE(chunkRedirect(base, at("https://updates.example:9443/chunks/x"), one));
  EXPECT_TRUE(chunkRedirect(base, at("https://updates.example/chunks/x"), one));
  // via holds the base and every URL before the redirect, so its length is the number of the
  // redirect checked: four passes, five fails.
  std::vector<Url> four(4, base), five(5, base);
  EXPECT_FALSE(chunkRedirect(base, at("https://updates.example:8443/x"), four));  // the 4th
  EXPECT_TRUE(chunkRedirect(base, at("https://updates.example:8443/x"), five));   // the 5th
}

TEST(PackCompanion, ReplacesTheExtension) {
  EXPECT_EQ(packCompanion("resources/gfx.pck"), "resources/gfx.pkx");
  // The extension is matched without regard to case, and the companion's is always lower case.
  EXPECT_EQ(packCompanion("resources/help/Script.PCK"), "resources/help/Script.pkx");
  // A dot in a folder name is not an extension, so ".pkx" is appended.
  EXPECT_EQ(packCompanion("resources.d/pack"), "resources.d/pack.pkx");
}

}  // namespace
}  // namespace lumvik::release
