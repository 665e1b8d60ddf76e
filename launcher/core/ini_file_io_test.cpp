/*
 * Tests ReadWholeFile and WriteConfigAtomically on real files in scratch folders. Failures are
 * injected through a FileCallHook that fails chosen file calls once, optionally after an effect
 * that deletes or moves the target the way a partly finished replacement would. Crash safety is
 * checked by running a helper program, killing it at each of its file calls, and then checking
 * that the target holds the old or the new bytes and that the next write clears what was left.
 * Faults and kills requested through the helper's environment are tested last.
 */
#include "launcher/core/ini_file_io.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "launcher/core/file_ops.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/test_hooks_core.h"
#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

using testing::FolderListing;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Unreadable or absent files read as "<missing>", so expectations can name an absent file
// directly.
std::string Contents(const std::wstring& path) {
  std::string bytes;
  return ReadBytes(path, bytes) ? bytes : std::string("<missing>");
}

// Covers a missing folder with and without missingOk, an empty file, a file of exactly the limit,
// and one byte over it.
TEST(ReadWholeFile, MissingSizesAndLimits) {
  ScratchFolder folder(L"read");
  std::string bytes = "stale";
  std::wstring error;
  // The folder itself does not exist, so the code reported is ERROR_PATH_NOT_FOUND and not
  // ERROR_FILE_NOT_FOUND.
  const std::wstring missing = folder / L"no-folder\\file.ini";
  EXPECT_TRUE(ReadWholeFile(missing, bytes, true, error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadWholeFile(missing, bytes, false, error));
  EXPECT_EQ(error, FormatWin32Error(L"Ler " + missing, ERROR_PATH_NOT_FOUND));
  // The message starts with the context and then the code in parentheses: the 4 characters "Ler ",
  // the path, and the 4 characters " (3)".
  EXPECT_EQ(error.substr(0, 4 + missing.size() + 4), L"Ler " + missing + L" (3)");

  WriteBytes(folder / L"empty.ini", "");
  EXPECT_TRUE(ReadWholeFile(folder / L"empty.ini", bytes, false, error));
  EXPECT_TRUE(bytes.empty());

  std::string limit(kMaxIniFileBytes, 'a');
  WriteBytes(folder / L"limit.ini", limit);
  ASSERT_TRUE(ReadWholeFile(folder / L"limit.ini", bytes, false, error)) << error.size();
  EXPECT_EQ(bytes, limit);
  WriteBytes(folder / L"over.ini", limit + "b");
  // The limit applies even with missingOk, and bytes is cleared, not left holding "stale".
  EXPECT_FALSE(ReadWholeFile(folder / L"over.ini", bytes, true, error));
  EXPECT_EQ(error, L"Arquivo de configuração excede 4 MiB.");
  EXPECT_TRUE(bytes.empty());
}

// The first write is a move because there is no target yet; the later writes go through a
// replacement.
TEST(WriteConfigAtomically, NewAndReplacedTargets) {
  ScratchFolder folder(L"write");
  const std::wstring target = folder / L"a.ini";
  std::wstring error;
  ASSERT_TRUE(WriteConfigAtomically(target, "one", true, error)) << error.size();
  EXPECT_EQ(Contents(target), "one");
  EXPECT_EQ(FolderListing(folder.path()), L"a.ini\n");  // no backup without a previous file

  // A replacement without keepBackup leaves no backup beside the target.
  ASSERT_TRUE(WriteConfigAtomically(target, "two", false, error));
  EXPECT_EQ(Contents(target), "two");
  EXPECT_EQ(FolderListing(folder.path()), L"a.ini\n");

  // Empty bytes still create and flush an empty temporary file, and this time the old content is
  // kept as a backup.
  ASSERT_TRUE(WriteConfigAtomically(target, "", true, error));
  EXPECT_EQ(Contents(target), "");
  const std::wstring listing = FolderListing(folder.path());
  ASSERT_EQ(listing.substr(0, 14), L"a.ini\na.ini.lu") << listing.size();
  // The listing holds exactly two names. Skipping "a.ini\n" (6 characters) and the final "\n"
  // leaves the backup's name.
  const std::wstring backup = folder / listing.substr(6, listing.size() - 7);
  EXPECT_EQ(backup.substr(backup.size() - 4), L".bak");
  EXPECT_EQ(Contents(backup), "two");
}

using Effect = std::function<void(const std::wstring& path, const std::wstring& other)>;

// Fails the first file call of each listed kind once, after an optional side effect that plays
// the part of what the system did before it failed.
class ScriptedFailures : public FileCallHook {
 public:
  // One scripted failure: the kind of file call, the error code to return for it, and an optional
  // effect to run first.
  struct Failure {
    FileCall call;
    DWORD code;
    Effect effect;
  };
  explicit ScriptedFailures(std::vector<Failure> failures) : failures_(std::move(failures)) {}
  // Failures are matched in list order. A code of 0 marks an entry already used, so each entry
  // fires on only one call.
  DWORD Before(FileCall call, const std::wstring& path, const std::wstring& other) override {
    for (Failure& f : failures_) {
      if (f.call != call || f.code == 0) continue;
      // The code is cleared as it is taken, so a second call of the same kind finds the next entry
      // or none.
      const DWORD code = std::exchange(f.code, 0);
      if (f.effect) f.effect(path, other);
      return code;
    }
    // No unused entry for this call kind.
    return 0;
  }

 private:
  std::vector<Failure> failures_;
};

// Our backup name for a temporary name: the same suffix, ".bak" for ".tmp".
std::wstring BackupFor(const std::wstring& temporary) {
  // Drops the 4 characters of ".tmp" and appends ".bak".
  return temporary.substr(0, temporary.size() - 4) + L".bak";
}

// Folder names with every "lumvik-<pid>-<tick>-<n>" made "lumvik-*".
std::wstring NamesWithoutSuffixes(const std::wstring& folder) {
  // Each "lumvik-" is followed by digits and hyphens up to the extension's dot; that run becomes
  // "*", so listings compare without process IDs, ticks or counters.
  std::wstring names = FolderListing(folder);
  for (std::size_t at = 0; (at = names.find(L"lumvik-", at)) != std::wstring::npos;) {
    at += 7;
    const std::size_t end = names.find_first_not_of(L"0123456789-", at);
    names.replace(at, end - at, L"*");
  }
  return names;
}

TEST(WriteConfigAtomically, FailuresKeepTheFile) {
  // Plays a replacement that moved the target away and then lost it, reporting 1176.
  const Effect targetGone = [](const std::wstring& target, const std::wstring&) { DeleteFileW(target.c_str()); };
  // Plays a replacement that moved the target to the backup name before failing with 1177.
  const Effect targetToBackup = [](const std::wstring& target, const std::wstring& temporary) {
    MoveFileExW(target.c_str(), BackupFor(temporary).c_str(), 0);
  };
  struct Case {
    const char* what;
    bool targetExists;
    std::vector<ScriptedFailures::Failure> failures;
    const char* targetAfter;
    const wchar_t* context;
    const wchar_t* namesAfter;
  };
  // Each case shows whether the target existed, which calls fail, and the expected target content,
  // error context and leftover names. In the recovery cases the target comes back as either the
  // new bytes from the temporary file or the old bytes from the backup; when nothing can move, the
  // temporary file stays as the only copy of the new bytes.
  const Case cases[] = {
      {"create refused", true, {{FileCall::kCreate, ERROR_ACCESS_DENIED, nullptr}}, "old",
       L"Criar configuração temporária", L"a.ini\n"},
      {"write fails", true, {{FileCall::kWrite, ERROR_DISK_FULL, nullptr}}, "old",
       L"Gravar configuração temporária", L"a.ini\n"},
      {"flush fails", false, {{FileCall::kFlush, ERROR_WRITE_FAULT, nullptr}}, "<missing>",
       L"Gravar configuração temporária", L""},
      {"replace refused", true, {{FileCall::kReplace, ERROR_SHARING_VIOLATION, nullptr}}, "old",
       L"Substituir configuração preservando o original", L"a.ini\n"},
      {"move refused", false, {{FileCall::kMove, ERROR_ACCESS_DENIED, nullptr}}, "<missing>",
       L"Substituir configuração preservando o original", L""},
      {"1175: nothing moved", true, {{FileCall::kReplace, ERROR_UNABLE_TO_REMOVE_REPLACED, nullptr}}, "old",
       L"Substituir configuração preservando o original", L"a.ini\n"},
      {"1176, target gone: the new file is moved in", true,
       {{FileCall::kReplace, ERROR_UNABLE_TO_MOVE_REPLACEMENT, targetGone}}, "new",
       L"Substituir configuração preservando o original", L"a.ini\n"},
      {"1176, both kept their names", true, {{FileCall::kReplace, ERROR_UNABLE_TO_MOVE_REPLACEMENT, nullptr}},
       "old", L"Substituir configuração preservando o original", L"a.ini\n"},
      {"1177, target only as the backup: the new file is moved in", true,
       {{FileCall::kReplace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, targetToBackup}}, "new",
       L"Substituir configuração preservando o original", L"a.ini\na.ini.lumvik-*.bak\n"},
      {"1177 and the new file cannot move: the backup goes back", true,
       {{FileCall::kReplace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, targetToBackup},
        {FileCall::kMove, ERROR_ACCESS_DENIED, nullptr}},
       "old", L"Substituir configuração preservando o original", L"a.ini\n"},
      {"1176, nothing can move: the new file is kept", true,
       {{FileCall::kReplace, ERROR_UNABLE_TO_MOVE_REPLACEMENT, targetGone},
        {FileCall::kMove, ERROR_ACCESS_DENIED, nullptr}},
       "<missing>", L"Substituir configuração preservando o original", L"a.ini.lumvik-*.tmp\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder(L"faults");
    const std::wstring target = folder / L"a.ini";
    if (c.targetExists) WriteBytes(target, "old");
    ScriptedFailures failures(c.failures);
    std::wstring error;
    bool ok = false;
    {
      // The hook is installed only for the write, so the checks below use ordinary file calls.
      ScopedFileCallHook installed(&failures);
      ok = WriteConfigAtomically(target, "new", true, error);
    }
    EXPECT_FALSE(ok);
    // The reported code is always that of the first scripted failure, even when a later one also
    // fires during recovery.
    EXPECT_EQ(error, FormatWin32Error(c.context, c.failures.front().code));
    EXPECT_EQ(Contents(target), c.targetAfter);
    EXPECT_EQ(NamesWithoutSuffixes(folder.path()), c.namesAfter);
    const std::wstring names = FolderListing(folder.path());
    // Every backup left must hold the old bytes and every temporary file the new ones.
    for (std::size_t begin = 0, end; (end = names.find(L'\n', begin)) != std::wstring::npos; begin = end + 1) {
      const std::wstring name = names.substr(begin, end - begin);
      if (name.ends_with(L".bak")) { EXPECT_EQ(Contents(folder / name), "old"); }
      if (name.ends_with(L".tmp")) { EXPECT_EQ(Contents(folder / name), "new"); }
    }
  }
}

// What the reader would refuse is never written: the file stays as it was, with nothing beside it.
TEST(WriteConfigAtomically, RefusesWhatTheReaderWouldRefuse) {
  // Writing one byte over the limit must fail before any file is created, while exactly the limit
  // is written and read back.
  ScratchFolder folder(L"limit");
  const std::wstring target = folder / L"a.ini";
  WriteBytes(target, "old");
  std::wstring error;
  const std::string limit(kMaxIniFileBytes, 'a');
  EXPECT_FALSE(WriteConfigAtomically(target, limit + "b", true, error));
  EXPECT_EQ(error, L"Arquivo de configuração excederia 4 MiB; o arquivo atual foi mantido.");
  EXPECT_EQ(Contents(target), "old");
  EXPECT_EQ(FolderListing(folder.path()), L"a.ini\n");
  ASSERT_TRUE(WriteConfigAtomically(target, limit, false, error)) << error.size();
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(target, bytes, false, error));
  EXPECT_EQ(bytes, limit);
}

// Three temporaries: one under this process's ID, one under an ID taken as not running, and one
// for another target.
TEST(WriteConfigAtomically, RemovesTemporariesOfEndedProcesses) {
  ScratchFolder folder(L"stale");
  const std::wstring target = folder / L"a.ini";
  const std::wstring own = target + L".lumvik-" + std::to_wstring(GetCurrentProcessId()) + L"-1-1.tmp";
  const std::wstring ended = target + L".lumvik-4000000000-1-1.tmp";
  const std::wstring other = folder / L"b.ini.lumvik-4000000000-1-1.tmp";
  for (const auto& path : {own, ended, other}) WriteBytes(path, "x");
  std::wstring error;
  {
    // Not after a failed write: the ended process's file may be the only copy of its content.
    ScriptedFailures failures({{FileCall::kMove, ERROR_ACCESS_DENIED, nullptr}});
    ScopedFileCallHook installed(&failures);
    EXPECT_FALSE(WriteConfigAtomically(target, "new", false, error));
  }
  // The ended process's temporary survives the failed write.
  EXPECT_EQ(Contents(ended), "x");
  ASSERT_TRUE(WriteConfigAtomically(target, "new", false, error));
  EXPECT_EQ(Contents(target), "new");
  // Only after a successful write is the ended process's temporary removed.
  EXPECT_EQ(Contents(ended), "<missing>");
  EXPECT_EQ(Contents(own), "x");    // this process may still be writing it
  EXPECT_EQ(Contents(other), "x");  // another file's
}

// The writer ended at every one of its file calls, each time in a fresh helper process: the
// target always holds the old or the new bytes, and once the next write has run nothing but
// the target (and, with a backup, backups of the old bytes) is left beside it.
TEST(WriteConfigAtomically, KilledAtEveryFileCall) {
  // The helper program lives beside the test program and is run once for each kill point.
  const std::wstring probe = testing::SiblingProgram(L"config_write_probe.exe");
  struct Scenario {
    const char* what;
    bool targetExists;
    bool keepBackup;
  };
  // Covers a replacement without a backup, a first write where the target is absent, and a
  // replacement that keeps a backup.
  const Scenario scenarios[] = {{"replace", true, false}, {"first write", false, false}, {"with backup", true, true}};
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    ScratchFolder folder(L"killed");
    const std::wstring target = folder / L"c.ini";
    const std::wstring input = folder.path() + L"-new.bin";
    // Old and new contents are two different UTF-16LE byte strings of different lengths, each
    // starting with the FF FE signature.
    const std::string oldBytes = std::string("\xFF\xFE[\0L\0]\0", 8);
    const std::string newBytes = std::string("\xFF\xFE[\0U\0]\0\r\0\n\0", 12);
    WriteBytes(input, newBytes);
    if (s.targetExists) WriteBytes(target, oldBytes);
    const std::wstring arguments = L"write \"" + target + L"\" \"" + input + L"\" " + (s.keepBackup ? L"1" : L"0");
    unsigned killed = 0;
    // The callback runs once per kill point k with that run's outcome; the return value is the
    // number of points.
    const unsigned points = testing::ForEachKillPoint(probe, arguments, [&](unsigned k, const testing::KillPointRun& run) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(run.started);
      if (run.killed) ++killed;
      // A run that was not killed must have finished successfully.
      if (!run.killed) { EXPECT_EQ(run.exitCode, 0u); }
      const std::string now = Contents(target);
      if (s.targetExists) {
        // After any kill the target holds exactly the old or the new bytes, or is still absent on
        // a first write.
        EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
      } else {
        EXPECT_TRUE(now == "<missing>" || now == newBytes) << now.size();
      }
      // The next write clears what the ended process left.
      std::wstring error;
      // The next write must succeed whatever the killed process left behind, and it clears that
      // process's temporaries.
      ASSERT_TRUE(WriteConfigAtomically(target, newBytes, false, error));
      std::wstring names = FolderListing(folder.path());
      std::wstring backups;
      // Each backup name is checked for the old bytes and removed from the listing, so only the
      // target should remain.
      for (std::size_t at = 0; (at = names.find(L".bak\n")) != std::wstring::npos;) {
        const std::size_t begin = names.rfind(L'\n', at) == std::wstring::npos ? 0 : names.rfind(L'\n', at) + 1;
        EXPECT_EQ(Contents(folder / names.substr(begin, at + 4 - begin)), oldBytes);
        names.erase(begin, at + 5 - begin);
      }
      // Nothing but the target is left once the backups are set aside.
      EXPECT_EQ(names, L"c.ini\n");
      // Back to the starting point for the next kill point.
      testing::RemoveTree(folder.path());
      CreateDirectoryW(folder.path().c_str(), nullptr);
      if (s.targetExists) WriteBytes(target, oldBytes);
    });
    // Every file call was a kill point, and there were at least four of them.
    EXPECT_GE(points, 4u);
    EXPECT_EQ(killed, points);
    std::printf("%s: %u kill points\n", s.what, points);
    DeleteFileW(input.c_str());
  }
}

// The seam as a helper process sees it: "fail:N:code" fails call N with that code, and the
// process goes on to report it.
TEST(WriteConfigAtomically, FaultFromTheEnvironment) {
  const std::wstring probe = testing::SiblingProgram(L"config_write_probe.exe");
  ScratchFolder folder(L"env-fault");
  const std::wstring target = folder / L"e.ini";
  WriteBytes(target, "old");
  WriteBytes(folder / L"new.bin", "new");
  const std::wstring arguments = L"write \"" + target + L"\" \"" + (folder / L"new.bin") + L"\" 0";
  // "fail:2:112" fails the second file call with code 112, the value of ERROR_DISK_FULL.
  const testing::KillPointRun run = testing::RunWithFileFault(probe, arguments, L"fail:2:112");
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.killed);
  // The helper exits with 1 after reporting the failure, instead of being killed.
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(Contents(target), "old");
  // The failed write leaves the old target and no temporary file beside it.
  EXPECT_EQ(FolderListing(folder.path()), L"e.ini\nnew.bin\n");
  // Without a fault, the same arguments replace the target normally.
  EXPECT_EQ(testing::RunWithFileFault(probe, arguments, L"").exitCode, 0u);
  EXPECT_EQ(Contents(target), "new");
}

// A kill before the first call (creating the temporary file) leaves nothing; a kill after it
// leaves that file behind, next to the untouched target.
TEST(WriteConfigAtomically, KillBeforeOrAfterACallFromTheEnvironment) {
  const std::wstring probe = testing::SiblingProgram(L"config_write_probe.exe");
  const struct {
    const wchar_t* fault;
    std::size_t names;
  } cases[] = {{L"kill-before:1", 2}, {L"kill-after:1", 3}};
  for (const auto& c : cases) {
    ScratchFolder folder(L"env-kill");
    const std::wstring target = folder / L"k.ini";
    WriteBytes(target, "old");
    WriteBytes(folder / L"new.bin", "new");
    const std::wstring arguments = L"write \"" + target + L"\" \"" + (folder / L"new.bin") + L"\" 0";
    const testing::KillPointRun run = testing::RunWithFileFault(probe, arguments, c.fault);
    ASSERT_TRUE(run.started) << c.fault;
    EXPECT_TRUE(run.killed) << c.fault;
    // The target keeps its old bytes in both cases.
    EXPECT_EQ(Contents(target), "old") << c.fault;
    const std::wstring names = FolderListing(folder.path());
    EXPECT_EQ(static_cast<std::size_t>(std::count(names.begin(), names.end(), L'\n')), c.names) << c.fault << names;
  }
}

}  // namespace
}  // namespace lumvik::launcher
