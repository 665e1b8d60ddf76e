/*
 * Writes, reads and checks the update journal, and rolls an interrupted apply back. writeJournal
 * and readJournal apply the same checkJournal rules. Recover resolves the root, takes the engine
 * lock and calls recoverLocked. That function restores each entry through rollbackEntry, then
 * empties the work folders and deletes the journal. Each step leaves state that a repeated
 * recovery can continue from.
 */
#include "internal/release/journal.h"

#include <unordered_set>
#include <vector>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/small_file.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/fileops.h"
#include "internal/release/manifest.h"
#include "internal/release/pathguard.h"

namespace lumvik::release {

namespace {


// Expects an already lowercased path, so "GFX.PKX" matches only after ToLower.
bool endsWithPkx(std::string_view lower) {
  return lower.size() >= 4 && lower.substr(lower.size() - 4) == ".pkx";
}

}  // namespace

std::string transactionRoot(std::string_view root) { return winpath::Join(root, ".lumvik-update"); }

std::string journalPath(std::string_view root) {
  return winpath::Join(transactionRoot(root), "journal.json");
}

bool RecoveryNeeded(std::string_view root) {
  Result<FileInfo> info = LinkStatus(journalPath(root));
  // Any error other than not found, such as denied access, counts as a journal being there.
  return info.ok() || !info.error().IsNotFound();
}

Error checkJournal(const Journal& j) {
  const bool knownState =
      j.State == kJournalApplying || j.State == kJournalCommitted || j.State == kJournalRolledBack;
  if (j.Schema != kJournalSchema || !knownState || j.Entries.empty() ||
      j.Entries.size() > kMaxJournalEntries) {
    return Error::New("registro de recuperação inválido");
  }
  std::unordered_set<std::string> seen;
  seen.reserve(j.Entries.size() * 2);
  for (const JournalEntry& e : j.Entries) {
    if (Error err = validatePath(e.Path)) return err;
    if (excluded(e.Path)) return Error::New("registro aponta para arquivo reservado");
    // Paths are compared in lowercase, so "Data/A" and "data/a" count as duplicates.
    std::string lower = ToLower(e.Path);
    // A removal is valid only for a .pkx file that existed when the apply began.
    if (e.Remove && (!e.HadOriginal || !endsWithPkx(lower))) {
      return Error::New("remoção de companion inválida");
    }
    if (!seen.insert(std::move(lower)).second) {
      return Error::New("registro contém caminho duplicado");
    }
  }
  // Runs after every path is in the set, so entry order does not matter. For "data/a/b" the
  // prefixes "data" and "data/a" are looked up, and an entry "Data" (lowercased to "data") is a
  // conflict.
  for (const std::string& path : seen) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (seen.contains(path.substr(0, slash))) {
        return Error::New("registro contém conflito de caminhos");
      }
    }
  }
  return {};
}

Error writeJournal(std::string_view root, std::int64_t schema, std::string_view state,
                   const json::List<JournalEntry>& entries) {
  Journal j;
  j.Schema = schema;
  j.State = std::string(state);
  j.Entries = entries;
  j.Entries.SetPresent(true);
  // Checked before anything is written, so a refused journal leaves no file behind.
  if (Error e = checkJournal(j)) return e;
  return atomicWrite(journalPath(root), json::Encode(j), 0600);
}

Result<Journal> readJournal(std::string_view root) {
  const std::string path = journalPath(root);
  if (Error e = noLinks(path)) return e;
  Result<std::string> bytes = ReadAtMost(path, static_cast<std::size_t>(kMaxJournalBytes) + 1);
  if (!bytes.ok()) return bytes.error();
  json::Decoder decoder(*bytes);
  Journal j;
  if (Error e = decoder.Decode(&j)) return Errorf("registro de recuperação inválido: %w", e);
  // Only one JSON value is accepted; a second object after it is refused.
  if (!decoder.AtEnd()) return Error::New("registro de recuperação contém conteúdo adicional");
  if (Error e = checkJournal(j)) return e;
  return j;
}

Error removeRegular(std::string_view path) {
  if (Error e = noLinks(path)) return e;
  Result<FileInfo> info = LinkStatus(path);
  // A missing file counts as success, so repeating a removal after a crash changes nothing.
  if (!info.ok()) return info.error().IsNotFound() ? Error() : info.error();
  if (!isRegularStorage(path, *info)) return Errorf("não é arquivo regular: %s", path);
  return fileops::Delete(path);
}

// Chooses by what exists. A backup is renamed over the installed file. With no backup, an entry
// that had an original was never moved. A new file whose stage copy is gone was already moved in
// and is removed, while one still staged was never applied.
Error rollbackEntry(std::string_view root, std::string_view state, std::string_view path,
                    bool hadOriginal, bool /*remove: a removal moved the file to backup too*/) {
  Result<std::string> installed = safePath(root, path);
  if (!installed.ok()) return installed.error();
  Result<std::string> backup = safePath(winpath::Join(state, kBackupFolder), path);
  if (!backup.ok()) return backup.error();

  Result<FileInfo> backupInfo = LinkStatus(*backup);
  // Errors other than not found stop this entry before anything is changed.
  if (!backupInfo.ok() && !backupInfo.error().IsNotFound()) return backupInfo.error();
  if (!backupInfo.ok()) {
    // The installed file was never moved aside.
    if (hadOriginal) return {};
    Result<std::string> staged = safePath(winpath::Join(state, kStageFolder), path);
    if (!staged.ok()) return staged.error();
    Result<FileInfo> stagedInfo = LinkStatus(*staged);
    if (!stagedInfo.ok()) {
      // The rebuilt file has been moved into place: it goes again.
      if (stagedInfo.error().IsNotFound()) return removeRegular(*installed);
      return stagedInfo.error();
    }
    if (isRegularStorage(*staged, *stagedInfo)) return {};  // never applied
    return Error::New("stage inválido");
  }
  // A backup is valid only when an original existed and the backup is a regular file.
  if (!hadOriginal || !isRegularStorage(*backup, *backupInfo)) {
    return Error::New("backup inválido");
  }
  // The order is remove, recreate the parent folder, rename. After a crash between these steps the
  // installed file is missing and the backup is still there, so the next run takes the same branch
  // and finishes.
  if (Error e = removeRegular(*installed)) return e;
  if (Error e = makeDir(winpath::Dir(*installed))) return e;
  return fileops::Rename(*backup, *installed);
}

Error recoverLocked(std::string_view root) {
  Result<Journal> j = readJournal(root);
  // No journal means there is nothing to recover.
  if (!j.ok()) return j.error().IsNotFound() ? Error() : j.error();
  const std::string state = transactionRoot(root);

  if (j->State == kJournalApplying) {
    std::vector<Error> failures;
    // Walks the entries from last to first and tries every one even after a failure, collecting
    // the errors.
    for (std::size_t i = j->Entries.size(); i-- > 0;) {
      const JournalEntry& e = j->Entries[i];
      if (Error err = rollbackEntry(root, state, e.Path, e.HadOriginal, e.Remove)) {
        failures.push_back(Errorf("restaurar %s: %w", e.Path, err));
      }
    }
    // The journal and the work folders stay for the next attempt.
    if (!failures.empty()) return Join(failures);
    // The journal is marked rolled back before the cleanup, so a recovery interrupted while
    // removing work folders only cleans up the next time.
    if (Error e = writeJournal(root, j->Schema, kJournalRolledBack, j->Entries)) return e;
  }

  // Committed and rolled-back journals come straight here, and the installed files stay as they
  // are.
  for (std::string_view folder : kWorkFolders) {
    if (Error e = removeTree(winpath::Join(state, folder))) return e;
  }
  const std::string path = journalPath(root);
  if (Error e = noLinks(path)) return e;
  // The journal is deleted last, so RecoveryNeeded stays true until the work folders are gone.
  return fileops::Delete(path);
}

Error Recover(std::string_view root) {
  Result<std::string> abs = AbsolutePath(root);
  if (!abs.ok()) return abs.error();
  const std::string r = winpath::Clean(*abs);
  if (Error e = noLinks(r)) return e;
  // With no journal, this returns without taking the lock.
  if (!RecoveryNeeded(r)) return {};
  const std::string state = transactionRoot(r);
  if (Error e = noLinks(state)) return e;
  Result<Lock> lock = acquireLock(winpath::Join(state, "lock"));
  if (!lock.ok()) return lock.error();
  return recoverLocked(r);
}

}  // namespace lumvik::release
