#include "internal/selfupdate/transaction.h"

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <vector>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/fault_seam.h"
#include "internal/selfupdate/hash_ahead.h"
#include "internal/selfupdate/platform_copy.h"

namespace lumvik::selfupdate {

namespace {

constexpr std::string_view kInUse = "launcher files are in use; recovery retained: ";

std::string at(std::string_view folder, std::string_view name) { return winpath::Join(folder, name); }

// "does not exist" is false with no error; any other status error (a path out of reach too) is
// passed on.
Result<bool> exists(std::string_view path) {
  Result<FileInfo> info = LinkStatus(path);
  if (info.ok()) return true;
  if (IsMissing(info.error())) return false;
  return info.error();
}

bool phaseIs(const Journal& j, std::string_view phase) { return j.Phase == phase; }

Error save(std::string_view root, Journal& j, std::string_view phase) {
  j.Phase = std::string(phase);
  return SaveJournal(root, j);
}

// Each root file that the roll-back would overwrite or delete must open exclusively before
// anything changes: a rescue while the new launcher (or a child of it) still runs would
// otherwise restore some files and stop at the running program, leaving the folder mixed.
Error probeRollback(std::string_view root, const Journal& j) {
  for (const Entry& entry : j.Entries) {
    std::string target = at(root, entry.New.Name);
    Result<bool> there = exists(target);
    if (!there.ok()) return there.error();
    if (!*there) continue;
    bool changes = entry.Old.present ? Match(target, entry.Old.file).ok() == false
                                     : Match(target, entry.New).ok();
    if (!changes) continue;
    if (Error e = ProbeReplacement(target)) return Errorf("%s%w", kInUse, e);
  }
  return Error();
}

Error restoreEntry(std::string_view root, const Entry& entry) {
  std::string target = at(root, entry.New.Name);
  if (!entry.Old.present) {
    Result<bool> there = exists(target);
    if (!there.ok()) return there.error();
    if (!*there) return Error();
    if (Error e = Match(target, entry.New)) return Errorf("unexpected target preserved: %w", e);
    return RemoveFile(target);
  }
  if (Match(target, entry.Old.file).ok()) return Error();
  std::string backup = at(at(Tx(root), "backup"), entry.New.Name);
  if (Error e = Match(backup, entry.Old.file)) return Errorf("backup preserved, recovery needs repair: %w", e);
  // Through the transaction folder (same volume), so a kill leaves nothing in the launcher folder.
  return CopyThrough(backup, target, Tx(root), ".copy-");
}

}  // namespace

std::string Tx(std::string_view root) { return at(root, ".lumvik-launcher-update"); }
std::string JournalPath(std::string_view root) { return at(Tx(root), "journal.json"); }
std::string ReadyMarkerPath(std::string_view root, std::string_view token) {
  return at(Tx(root), "ready-" + std::string(token));
}

Result<std::string> Root(std::string_view text) {
  Result<std::string> abs = AbsolutePath(text);
  if (!abs.ok()) return abs.error();
  std::string root = winpath::Clean(*abs);
  std::string_view volume = winpath::VolumeName(root);
  if (winpath::Dir(root) == root || root == std::string(volume) + "\\") {
    return Error::New("installation root cannot be a volume");
  }
  if (Error e = NoLinks(root)) return e;
  Result<FileInfo> recovery = LinkStatus(at(root, kRecoveryExe));
  if (!recovery.ok()) return Error::New("recovery component is missing; reinstall launcher");
  return root;
}

std::string CacheKey(std::string_view root) {
  Sha256Digest d = Sha256Of(ToLower(winpath::Clean(root)));
  return HexLower(d.data(), 8);
}

namespace {

// The user's local application data folder. Windows sets LOCALAPPDATA for every session from
// that known folder; reading it spares a windowless run loading the shell (and under Wine the
// window system with it) at every start. The shell's answer stands in when the variable is
// missing or not an absolute path.
Result<std::string> LocalDataFolder() {
  std::wstring value(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
  value.resize(n < value.size() ? n : 0);
  if (std::string text = WideToUtf8(value); winpath::IsAbs(text)) return text;
  PWSTR local = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  if (FAILED(hr)) {
    CoTaskMemFree(local);
    return Errorf("local application data folder: %s", SystemMessage(static_cast<std::uint32_t>(hr)));
  }
  std::string base = WideToUtf8(local);
  CoTaskMemFree(local);
  return base;
}

}  // namespace

Result<std::string> Cache(std::string_view root) {
  Result<std::string> local = LocalDataFolder();
  if (!local.ok()) return local.error();
  const std::string& base = *local;
  std::string cache = at(at(at(base, "LumvikGRLauncher"), "self-updates"), CacheKey(root));
  if (Error e = NoLinks(cache)) return e;
  if (Error e = MakeFolders(cache)) return e;
  return cache;
}

Error Copy(std::string_view source, std::string_view target) {
  return CopyThrough(source, target, winpath::Dir(target), ".copy-");
}

Error ReadJournal(std::string_view root, Journal* out) {
  Result<std::string> bytes = Read(JournalPath(root), kJournalLimit);
  if (!bytes.ok()) return bytes.error();
  return DecodeJournal(*bytes, out);
}

Error SaveJournal(std::string_view root, const Journal& journal) {
  Result<std::string> bytes = EncodeJournal(journal);
  if (!bytes.ok()) return bytes.error();
  seam::Note("journal " + journal.Phase);
  return Atomic(JournalPath(root), *bytes);
}

Result<Journal> PrepareTransaction(std::string_view root, std::string_view stage, const Catalog& catalog) {
  Result<bool> pending = exists(JournalPath(root));
  if (!pending.ok() || *pending) return Error::New("pending recovery must complete first");
  // The staged and the installed files are read and hashed on a second thread while this one
  // copies; each hash is taken where its check stands, so every check and change keeps its order.
  // Reading earlier is safe: a file changed after its hash fails the backup's match here, or the
  // match of the installed and the new file just before each replace.
  HashAhead ahead;
  std::vector<std::size_t> stagedHash, installedHash;
  for (const File& file : catalog.Files) {
    stagedHash.push_back(ahead.Queue(at(stage, file.Name)));
    installedHash.push_back(ahead.Queue(at(root, file.Name)));
  }
  std::string tx = Tx(root);
  if (Error e = RemoveTree(at(tx, "new"))) return e;
  if (Error e = RemoveTree(at(tx, "backup"))) return e;
  Journal j;
  j.Schema = 1;
  j.Phase = std::string(kPhasePrepared);
  j.Version = catalog.Version;
  j.Hash = catalog.SHA256;
  Result<std::string> token = NewToken();
  if (!token.ok()) return token.error();
  j.Token = *token;
  for (std::size_t i = 0; i < catalog.Files.size(); ++i) {
    const File& file = catalog.Files[i];
    std::string staged = at(stage, file.Name);
    if (Error e = MatchHashed(ahead.Take(stagedHash[i]), file)) return e;
    if (Error e = Copy(staged, at(at(tx, "new"), file.Name))) return e;
    Entry entry;
    entry.New = file;
    std::string target = at(root, file.Name);
    if (Error e = NoLinks(target)) return e;
    Result<bool> there = exists(target);
    if (!there.ok()) return there.error();
    if (*there) {
      HashResult old = ahead.Take(installedHash[i]);
      if (old.error) return old.error;
      // Checked before the copy: a journal that could not be read back would never recover.
      if (old.file.Size > kMaxFileSize) return Errorf("unsafe backup entry: %s is too large", file.Name);
      entry.Old = OptionalFile{true, old.file};
      std::string backup = at(at(tx, "backup"), file.Name);
      if (Error e = Copy(target, backup)) return e;
      if (Error e = Match(backup, entry.Old.file)) return e;
    }
    j.Entries.push_back(std::move(entry));
  }
  if (Error e = SaveJournal(root, j)) return e;
  return j;
}

Error ApplyFiles(std::string_view root, Journal& j) {
  for (const Entry& entry : j.Entries) {
    if (!entry.Old.present) continue;
    if (Error e = ProbeReplacement(at(root, entry.New.Name))) return e;
  }
  if (Error e = save(root, j, kPhaseApplying)) return e;
  for (const Entry& entry : j.Entries) {
    std::string target = at(root, entry.New.Name);
    if (entry.Old.present) {
      if (Error e = Match(target, entry.Old.file)) return e;
    } else {
      Result<bool> there = exists(target);
      if (!there.ok() || *there) return Error::New("new target appeared during update");
    }
    std::string fresh = at(at(Tx(root), "new"), entry.New.Name);
    if (Error e = Match(fresh, entry.New)) return e;
    if (Error e = Replace(fresh, target)) return e;
  }
  return save(root, j, kPhaseTesting);
}

Error Commit(std::string_view root, Journal& j) {
  if (Error e = save(root, j, kPhaseCommitted)) return e;
  return Cleanup(root);
}

Error Cleanup(std::string_view root) {
  std::string tx = Tx(root);
  if (Error e = RemoveTree(at(tx, "new"))) return e;
  if (Error e = RemoveTree(at(tx, "backup"))) return e;
  // The caller holds the lock, so no live write of ours owns these names. One that cannot be
  // deleted harms nothing: it stays, named once, and the transaction is still finished.
  for (const Error& left : RemoveStaleTemporaries(tx, {".copy-", ".write-"})) {
    NoteOnErrorStream("stale temporary file left in place: " + left.Text());
  }
  if (Error e = NoLinks(JournalPath(root))) return e;
  return RemoveFile(JournalPath(root));
}

Error Recover(std::string_view root) {
  Journal j;
  // Without a journal there is nothing to roll back, but a prepare that was stopped before it
  // saved one leaves partly filled new and backup folders, which nothing else would remove.
  // Only a journal that does not exist is none: one that cannot be read (a share out of reach
  // for a moment) may be an update caught mid-way, whose backups must stay.
  if (Error e = ReadJournal(root, &j)) return IsMissing(e) ? Cleanup(root) : e;
  if (phaseIs(j, kPhaseCommitted) || phaseIs(j, kPhasePrepared) || phaseIs(j, kPhaseRolledBack)) {
    return Cleanup(root);
  }
  if (Error e = probeRollback(root, j)) return e;
  if (Error e = save(root, j, kPhaseRollingBack)) return e;
  std::map<std::string, std::string> failed{{"version", j.Version}, {"sha256", j.Hash}};
  if (Error e = WriteJSON(at(Tx(root), "failed.json"), failed)) return e;
  for (const Entry& entry : j.Entries) {
    if (Error e = restoreEntry(root, entry)) return e;
  }
  if (Error e = save(root, j, kPhaseRolledBack)) return e;
  return Cleanup(root);
}

bool Failed(std::string_view root, const Catalog& catalog) {
  Result<std::string> bytes = Read(at(Tx(root), "failed.json"), 4096);
  if (!bytes.ok()) return false;
  std::map<std::string, std::string> failed;
  if (Decode(*bytes, &failed)) return false;
  return failed["sha256"] == catalog.SHA256 && failed["version"] == catalog.Version;
}

bool IsInUse(const Error& e) { return e && e.Text().rfind(kInUse, 0) == 0; }

}  // namespace lumvik::selfupdate
