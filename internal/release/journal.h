// The game update journal and its recovery.
//
// Before the engine touches the first installed file it writes the journal
// "<root>\.lumvik-update\journal.json": every path the apply will change and whether a file
// existed there. From then until the cleanup its existence marks the installation as possibly
// half replaced: an inspection refuses to work, the launcher refuses to start the game, and the
// next verify or update recovers it first. Recovery of an "applying" journal restores every entry from the
// "backup" and "stage" folders; each step of it may be repeated after a crash, so a recovery
// that is itself interrupted is finished by the next one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace lumvik::release {

inline constexpr std::int64_t kJournalSchema = 1;
inline constexpr std::size_t kMaxJournalEntries = 200000;
inline constexpr std::int64_t kMaxJournalBytes = 67108864;  // read at most this plus one byte

inline constexpr std::string_view kJournalApplying = "applying";
inline constexpr std::string_view kJournalCommitted = "committed";
inline constexpr std::string_view kJournalRolledBack = "rolledback";

// One path the apply changes.
struct JournalEntry {
  std::string Path;          // release path, "/" separators
  bool HadOriginal = false;  // an installed file existed there when the apply began
  bool Remove = false;       // the apply deletes the installed file (a package companion)
};

struct Journal {
  std::int64_t Schema = 0;
  std::string State;
  json::List<JournalEntry> Entries;
};

constexpr auto jsonFields(const JournalEntry*) {
  return json::fields(json::field("path", &JournalEntry::Path),
                      json::field("hadOriginal", &JournalEntry::HadOriginal),
                      json::field("remove", &JournalEntry::Remove, json::kOmitEmpty));
}
constexpr auto jsonFields(const Journal*) {
  return json::fields(json::field("schema", &Journal::Schema),
                      json::field("state", &Journal::State),
                      json::field("entries", &Journal::Entries));
}

// The worker's state folder: root\.lumvik-update.
std::string transactionRoot(std::string_view root);

// The engine's work folders under the transaction root, emptied before a run and after a
// recovery: the rebuilt files, the replaced originals, the run's block cache and the entries
// of each overlay waiting for the package tool.
inline constexpr std::string_view kStageFolder = "stage";
inline constexpr std::string_view kBackupFolder = "backup";
inline constexpr std::string_view kChunksFolder = "chunks";
inline constexpr std::string_view kPackInputsFolder = "pack-inputs";
inline constexpr std::string_view kWorkFolders[] = {kStageFolder, kBackupFolder, kChunksFolder,
                                                    kPackInputsFolder};
// root\.lumvik-update\journal.json.
std::string journalPath(std::string_view root);

// The journal exists (tested without following links). Any answer other than "not found"
// counts as existing: an entry we cannot examine must not let a half-applied update pass.
bool RecoveryNeeded(std::string_view root);

// The reader's rules on a decoded journal: schema, state, entry count, each path, removals
// only of companions that existed, no duplicate and no path below another.
Error checkJournal(const Journal& j);

// Writes the journal durably (0600). The entries are held to the reader's rules first, so the
// engine never leaves a journal that no recovery would accept.
Error writeJournal(std::string_view root, std::int64_t schema, std::string_view state,
                   const json::List<JournalEntry>& entries);

// The strict reader; not found is passed up as such.
Result<Journal> readJournal(std::string_view root);

// Recovery of an interrupted apply, taking the engine lock itself. No journal: success.
Error Recover(std::string_view root);
// The same with the engine lock already held.
Error recoverLocked(std::string_view root);

// Restores one entry from state\backup and state\stage.
Error rollbackEntry(std::string_view root, std::string_view state, std::string_view path,
                    bool hadOriginal, bool remove);

// Deletes a regular file; a missing file is success.
Error removeRegular(std::string_view path);

}  // namespace lumvik::release
