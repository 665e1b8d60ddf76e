// The launcher update transaction: the release's files and the files they replace are copied
// aside into the transaction folder, the journal records each step before the launcher folder
// changes, and the update either commits once the new launcher has confirmed its start or rolls
// every file back, also after a crash (Recover can be repeated until it succeeds).
//
// The journal, new, backup and failed.json change only while the caller holds tx\lock.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "internal/selfupdate/catalog.h"
#include "internal/selfupdate/journal.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

inline constexpr char kLauncherExe[] = "LumvikGRLauncher.exe";
inline constexpr char kRecoveryExe[] = "LumvikGRLauncherRecovery.exe";

// root\.lumvik-launcher-update
std::string Tx(std::string_view root);
std::string JournalPath(std::string_view root);
std::string ReadyMarkerPath(std::string_view root, std::string_view token);

// The launcher folder as an absolute path: not a volume, no links, holding the recovery program.
Result<std::string> Root(std::string_view text);
// The 16 hexadecimal digits that name a launcher folder's cache (letter case does not count).
std::string CacheKey(std::string_view root);
// <local application data>\LumvikGRLauncher\self-updates\<key>, created; the base is the
// session's LOCALAPPDATA when that is an absolute path, else the shell's known folder.
Result<std::string> Cache(std::string_view root);

// Compact JSON, written durably.
template <class T>
Error WriteJSON(std::string_view path, const T& value) {
  return Atomic(path, json::Encode(value));
}
// A durable copy through a temporary file beside the target.
Error Copy(std::string_view source, std::string_view target);

// The journal with any error; use it only on success (a missing journal keeps its not-found kind).
Error ReadJournal(std::string_view root, Journal* out);
Error SaveJournal(std::string_view root, const Journal& journal);

Result<Journal> PrepareTransaction(std::string_view root, std::string_view stage, const Catalog& catalog);
Error ApplyFiles(std::string_view root, Journal& journal);
Error Commit(std::string_view root, Journal& journal);
Error Cleanup(std::string_view root);
Error Recover(std::string_view root);
// True when failed.json names this release (the one rolled back last).
bool Failed(std::string_view root, const Catalog& catalog);

// Recover's refusal while a file it would change is held open (a launcher of this folder, or its
// children, still run): nothing was changed and the journal stays.
bool IsInUse(const Error& recoverError);

}  // namespace lumvik::selfupdate
