/*
 * Checks the journal's paths, its writer and strict reader, and the per-entry rollback decisions.
 * Also covers whole recoveries, including failed restores, unreadable journals and a held engine
 * lock, plus the installed-version file. The JournalFiles fixture creates the transaction root
 * before each of its tests so journals can be written directly.
 */
#include "internal/release/journal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "internal/release/fileops.h"
#include "internal/release/installed_version.h"
#include "internal/release/test_release.h"
#include "internal/release/test_root.h"

namespace lumvik::release {
namespace {

using namespace testing;

// Converts UTF-8 to wide text for the tests' direct Win32 calls.
std::wstring W(const std::string& s) { return Utf8ToWide(s); }

class JournalFiles : public RootTest {
 protected:
  JournalFiles() : RootTest("journal") {}
  void SetUp() override {
    RootTest::SetUp();
    // Journals are written straight into the transaction root, which has to exist first.
    ASSERT_OK(makeDir(transactionRoot(root_)));
  }
  void writeJournalText(std::string_view text) { ASSERT_TRUE(writeFile(journalPath(root_), text)); }
  // Returns "<ok>" on success, so table cases can list it next to error prefixes.
  std::string readError() {
    Result<Journal> j = readJournal(root_);
    return j.ok() ? "<ok>" : j.error().Text();
  }

};

// A trailing separator on the root is not doubled in the joined path.
TEST(Journal, Paths) {
  EXPECT_EQ(transactionRoot("C:\\Games\\GR"), "C:\\Games\\GR\\.lumvik-update");
  EXPECT_EQ(journalPath("C:\\Games\\GR\\"), "C:\\Games\\GR\\.lumvik-update\\journal.json");
}

TEST(Journal, RecoveryNeededWhenAnythingIsThere) {
  lumvik::testing::ScratchFolder scratch;
  const std::string& root = scratch.path();
  std::string state = transactionRoot(root), journal = journalPath(root);

  // A missing state folder and an empty one both count as no journal, while an empty journal file
  // already counts even though it is unreadable.
  EXPECT_FALSE(RecoveryNeeded(root));  // no state folder at all
  ASSERT_TRUE(CreateDirectoryW(W(state).c_str(), nullptr));
  EXPECT_FALSE(RecoveryNeeded(root));
  ASSERT_OK(lumvik::testing::WriteWholeFile(journal, ""));
  EXPECT_TRUE(RecoveryNeeded(root));
  // Not a file, but still something an update left: it counts.
  ASSERT_TRUE(DeleteFileW(W(journal).c_str()));
  ASSERT_TRUE(CreateDirectoryW(W(journal).c_str(), nullptr));
  EXPECT_TRUE(RecoveryNeeded(root));
}

// Writes three entries and checks the exact compact text: "remove" appears only when true, while
// "hadOriginal" is always written.
TEST_F(JournalFiles, WrittenCompactAndReadBack) {
  json::List<JournalEntry> entries{{"data/a.bin", true, false},
                                   {"resources/gfx.pkx", true, true},
                                   {"update/new.dll", false, false}};
  ASSERT_OK(writeJournal(root_, 1, kJournalApplying, entries));
  EXPECT_EQ(readFile(journalPath(root_)),
            R"({"schema":1,"state":"applying","entries":[)"
            R"({"path":"data/a.bin","hadOriginal":true},)"
            R"({"path":"resources/gfx.pkx","hadOriginal":true,"remove":true},)"
            R"({"path":"update/new.dll","hadOriginal":false}]})");
  // Decoding gives back the state and the flags the writer encoded.
  Result<Journal> j = readJournal(root_);
  ASSERT_OK(j);
  EXPECT_EQ(j->State, "applying");
  ASSERT_EQ(j->Entries.size(), 3u);
  EXPECT_TRUE(j->Entries[1].Remove);
  EXPECT_FALSE(j->Entries[2].HadOriginal);
  // No temporary file is left beside it.
  EXPECT_EQ(snapshot(transactionRoot(root_), true).size(), 1u);
}

// Each case writes raw journal text and checks that the reader's error starts with the given
// prefix; "<ok>" means the text was accepted, including one with a trailing space.
TEST_F(JournalFiles, ReaderRules) {
  struct Case {
    const char* text;
    const char* error;  // prefix of the error text
  } cases[] = {
      {R"({"schema":1,"state":"committed","entries":[{"path":"a","hadOriginal":true}]})", "<ok>"},
      {R"({"schema":1,"state":"rolledback","entries":[{"path":"a","hadOriginal":false,"remove":false}]} )", "<ok>"},
      {R"({"schema":2,"state":"applying","entries":[{"path":"a","hadOriginal":true}]})",
       "registro de recuperação inválido"},
      {R"({"schema":1,"state":"done","entries":[{"path":"a","hadOriginal":true}]})",
       "registro de recuperação inválido"},
      {R"({"schema":1,"state":"applying","entries":[]})", "registro de recuperação inválido"},
      {R"({"schema":1,"state":"applying","entries":null})", "registro de recuperação inválido"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"a","hadOriginal":true,"extra":1}]})",
       "registro de recuperação inválido: json"},
      {R"({"schema":1,"state":"applying")", "registro de recuperação inválido: json"},
      {"", "registro de recuperação inválido: json"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"a","hadOriginal":true}]}{})",
       "registro de recuperação contém conteúdo adicional"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"a\\b","hadOriginal":true}]})",
       "caminho inválido: "},
      {R"({"schema":1,"state":"applying","entries":[{"path":"x/.lumvik-update/y","hadOriginal":true}]})",
       "registro aponta para arquivo reservado"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"cfg/Content.ini","hadOriginal":true}]})",
       "registro aponta para arquivo reservado"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"resources/gfx.pck","hadOriginal":true,"remove":true}]})",
       "remoção de companion inválida"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"resources/gfx.pkx","hadOriginal":false,"remove":true}]})",
       "remoção de companion inválida"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"resources/GFX.PKX","hadOriginal":true,"remove":true}]})",
       "<ok>"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"Data/A","hadOriginal":true},{"path":"data/a","hadOriginal":false}]})",
       "registro contém caminho duplicado"},
      {R"({"schema":1,"state":"applying","entries":[{"path":"data/a/b","hadOriginal":true},{"path":"Data","hadOriginal":false}]})",
       "registro contém conflito de caminhos"},
  };
  for (const Case& c : cases) {
    writeJournalText(c.text);
    // rfind(prefix, 0) == 0 is a prefix test; the second readError call only builds the failure
    // message.
    EXPECT_EQ(readError().rfind(c.error, 0), 0u) << c.text << " gave " << readError();
  }
  ASSERT_TRUE(DeleteFileW(W(journalPath(root_)).c_str()));
  // Once the journal is deleted, the reader passes not found up unchanged.
  EXPECT_TRUE(readJournal(root_).error().IsNotFound());
}

// The engine never writes what its reader refuses (such a journal would block the game for good).
TEST_F(JournalFiles, WriterHoldsEntriesToTheReadersRules) {
  // Each list is refused: a removal with no original, a case-only duplicate, a path under another,
  // a reserved path and an empty list.
  const json::List<JournalEntry> refused[] = {
      {{"resources/gfx.pkx", false, true}},  // a removal of a companion that was not there
      {{"data/a", true, false}, {"DATA/A", true, false}},
      {{"data", true, false}, {"data/a", false, false}},
      {{"rolesettings/x.ini", true, false}},
      {},
  };
  for (const auto& entries : refused) {
    EXPECT_TRUE(writeJournal(root_, 1, kJournalApplying, entries));
    // A refused write creates no journal file.
    EXPECT_FALSE(exists(journalPath(root_)));
  }
  // A wrong schema and an unknown state are refused by the same checks.
  EXPECT_TRUE(writeJournal(root_, 2, kJournalApplying, {{"a", true, false}}));
  EXPECT_TRUE(writeJournal(root_, 1, "unknown", {{"a", true, false}}));
}

TEST_F(JournalFiles, RemoveRegular) {
  // A missing file counts as removed, and a folder is refused and left in place.
  EXPECT_OK(removeRegular(at("missing.bin")));
  writeFile(at("a.bin"), "a");
  EXPECT_OK(removeRegular(at("a.bin")));
  EXPECT_FALSE(exists(at("a.bin")));
  ASSERT_OK(makeDir(at("folder")));
  EXPECT_EQ(removeRegular(at("folder")).Text(), "não é arquivo regular: " + at("folder"));
  EXPECT_TRUE(exists(at("folder")));
}

// The rollback of one entry, by what lies in backup, stage and the installation.
TEST_F(JournalFiles, RollbackEntryDecisionTable) {
  // Each case places the installed file, backup and stage copy of data/f.bin, runs the rollback,
  // then checks the error prefix and what is installed afterwards.
  struct Case {
    const char* name;
    bool hadOriginal;
    const char* installed;  // null: absent; "/": a folder
    const char* backup;
    const char* staged;
    const char* error;      // empty: success
    const char* after;      // the installed file afterwards (null: absent)
  } cases[] = {
      {"moved aside, not yet replaced", true, nullptr, "old", "new", "", "old"},
      {"replaced", true, "new", "old", nullptr, "", "old"},
      {"never moved", true, "old", nullptr, "new", "", "old"},
      {"new file in place", false, "new", nullptr, nullptr, "", nullptr},
      {"new file still staged", false, nullptr, nullptr, "new", "", nullptr},
      {"new file gone again", false, nullptr, nullptr, nullptr, "", nullptr},
      {"backup without original", false, "x", "old", nullptr, "backup inválido", "x"},
      {"backup is a folder", true, "new", "/", nullptr, "backup inválido", "new"},
      {"stage is a folder", false, "x", nullptr, "/", "stage inválido", "x"},
      {"installed is a folder", true, "/", "old", nullptr, "não é arquivo regular: ", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing all three places first keeps one case's files from changing the next case.
    removeAll(at("data"));
    removeAll(state("backup"));
    removeAll(state("stage"));
    // A value of "/" makes a folder instead of a file, for the cases with the wrong type.
    auto place = [](const std::string& path, const char* what) {
      if (!what) return;
      if (std::string_view(what) == "/") {
        ASSERT_OK(makeDir(path));
      } else {
        ASSERT_TRUE(writeFile(path, what));
      }
    };
    place(at("data/f.bin"), c.installed);
    place(state("backup/data/f.bin"), c.backup);
    place(state("stage/data/f.bin"), c.staged);
    // The remove flag is false in every case.
    Error e = rollbackEntry(root_, transactionRoot(root_), "data/f.bin", c.hadOriginal, false);
    EXPECT_EQ(e.Text().rfind(c.error, 0), 0u) << e.Text();
    if (!c.after) {
      EXPECT_FALSE(exists(at("data/f.bin")));
    } else if (std::string_view(c.after) == "/") {
      EXPECT_TRUE(LinkStatus(at("data/f.bin"))->isDir());
    } else {
      EXPECT_EQ(readFile(at("data/f.bin")), c.after);
    }
    // Repeating a successful rollback (a crash right after it) changes nothing.
    if (!e) {
      auto before = snapshot(root_, true);
      EXPECT_OK(rollbackEntry(root_, transactionRoot(root_), "data/f.bin", c.hadOriginal, false));
      EXPECT_EQ(snapshot(root_, true), before);
    }
  }
}

TEST_F(JournalFiles, RecoverAnApplyingJournal) {
  // Entry 1 replaced, entry 2 moved aside only, entry 3 a new file in place, a companion removed.
  writeFile(at("a.bin"), "new-a");
  writeFile(state("backup/a.bin"), "old-a");
  writeFile(state("backup/b.bin"), "old-b");
  writeFile(state("stage/b.bin"), "new-b");
  writeFile(at("c/new.bin"), "new-c");
  writeFile(state("backup/resources/gfx.pkx"), "old-pkx");
  writeFile(state("chunks/0123"), "block");
  ASSERT_OK(makeDir(state("pack-inputs/0")));
  ASSERT_OK(writeJournal(root_, 1, kJournalApplying,
                            {{"a.bin", true, false},
                             {"b.bin", true, false},
                             {"c/new.bin", false, false},
                             {"resources/gfx.pkx", true, true}}));
  ASSERT_OK(Recover(root_));
  auto expected = expectedTree({{"a.bin", "old-a"}, {"b.bin", "old-b"}, {"resources/gfx.pkx", "old-pkx"}});
  expected["c/"] = "folder";  // the new file's folder stays, empty
  EXPECT_EQ(snapshot(root_), expected);
  // Only the lock is left in the state folder.
  EXPECT_EQ(snapshot(transactionRoot(root_), true), (std::map<std::string, std::string>{
                                                         {"lock", Sha256Hex("")}}));
  // The journal is already gone, so a second call returns at once.
  EXPECT_OK(Recover(root_));  // nothing left to do
}

TEST_F(JournalFiles, RecoverACommittedOrRolledBackJournalOnlyCleansUp) {
  // For both states the installed file keeps its new content; only the work folders and the
  // journal go.
  for (std::string_view st : {kJournalCommitted, kJournalRolledBack}) {
    writeFile(at("a.bin"), "new-a");
    writeFile(state("backup/a.bin"), "old-a");
    ASSERT_OK(writeJournal(root_, 1, st, {{"a.bin", true, false}}));
    ASSERT_OK(Recover(root_));
    EXPECT_EQ(readFile(at("a.bin")), "new-a");
    EXPECT_FALSE(exists(state("backup")));
    EXPECT_FALSE(RecoveryNeeded(root_));
  }
}

// Entries are restored last to first, so c.bin's error comes before b.bin's in the joined text.
TEST_F(JournalFiles, FailedRestoresAreJoinedAndKeepTheJournal) {
  writeFile(at("a.bin"), "new-a");
  writeFile(state("backup/a.bin"), "old-a");
  ASSERT_OK(makeDir(at("b.bin")));                // installed is a folder
  writeFile(state("backup/b.bin"), "old-b");
  ASSERT_OK(makeDir(state("backup/c.bin")));      // backup is a folder
  ASSERT_OK(writeJournal(root_, 1, kJournalApplying,
                            {{"a.bin", true, false}, {"b.bin", true, false}, {"c.bin", true, false}}));
  Error e = Recover(root_);
  // b.bin fails in removeRegular because a folder is installed there, and c.bin fails because its
  // backup is a folder.
  EXPECT_EQ(e.Text(), "restaurar c.bin: backup inválido\nrestaurar b.bin: não é arquivo regular: " +
                          at("b.bin"));
  // The other entry was still restored; the journal stays "applying" for the next attempt.
  EXPECT_EQ(readFile(at("a.bin")), "old-a");
  EXPECT_EQ(readJournal(root_)->State, "applying");
  // b.bin failed before its rename, so its backup stays for the next attempt.
  EXPECT_TRUE(exists(state("backup/b.bin")));
}

TEST_F(JournalFiles, AnUnreadableJournalChangesNothing) {
  writeFile(at("a.bin"), "new-a");
  writeFile(state("backup/a.bin"), "old-a");
  // The ".." path fails the reader's checks, so Recover stops before touching any file.
  writeJournalText(R"({"schema":1,"state":"applying","entries":[{"path":"../a.bin","hadOriginal":true}]})");
  EXPECT_EQ(Recover(root_).Text(), "componente inválido: \"..\"");
  EXPECT_EQ(readFile(at("a.bin")), "new-a");
  EXPECT_TRUE(exists(state("backup/a.bin")));
  EXPECT_TRUE(RecoveryNeeded(root_));
}

TEST_F(JournalFiles, RecoverTakesTheEngineLock) {
  ASSERT_OK(writeJournal(root_, 1, kJournalCommitted, {{"a.bin", true, false}}));
  // Holding the lock file in this process makes Recover fail with the lock error and leave the
  // journal in place.
  Result<Lock> held = acquireLock(state("lock"));
  ASSERT_OK(held);
  EXPECT_EQ(Recover(root_).Text().rfind("outra operação está usando esta instalação: ", 0), 0u);
  EXPECT_TRUE(RecoveryNeeded(root_));
  held->Release();
  // After the release, the committed journal is cleaned up.
  EXPECT_OK(Recover(root_));
  EXPECT_FALSE(RecoveryNeeded(root_));
}

TEST_F(JournalFiles, InstalledVersion) {
  EXPECT_EQ(InstalledVersion(root_), "");
  EXPECT_EQ(InstalledVersion(""), "");
  // The version is stored as given, with its trailing space, and read back trimmed.
  ASSERT_OK(SaveInstalledVersion(root_, "1.2.3.4 "));
  EXPECT_EQ(readFile(state("installed-version")), "1.2.3.4 ");
  EXPECT_EQ(InstalledVersion(root_), "1.2.3.4");
  // 128 bytes is the largest size accepted; 129 gives an empty result.
  writeFile(state("installed-version"), std::string(128, '7'));
  EXPECT_EQ(InstalledVersion(root_), std::string(128, '7'));
  writeFile(state("installed-version"), std::string(129, '7'));
  EXPECT_EQ(InstalledVersion(root_), "");
  ASSERT_OK(SaveInstalledVersion(root_, "2.0.0.0"));
  // Even "{}", which the reader refuses, is a journal that exists, so the stored version is
  // ignored.
  writeJournalText("{}");
  EXPECT_EQ(InstalledVersion(root_), "");  // ignored while a journal exists
}

}  // namespace
}  // namespace lumvik::release
