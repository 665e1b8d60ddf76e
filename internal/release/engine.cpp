/*
 * Brings an installation in line with a release manifest. syncWithBlocks validates the manifest
 * and base URL, takes the state lock and refuses to run while a journal is pending. It then hashes
 * the installed files to find changed ones and rebuilds each changed file in the stage folder,
 * taking blocks from the installed copy, the run's cache or a BlockSource. The pack runner can add
 * overlay outputs, and everything is applied under a journal that is written as applying, then
 * committed, then cleaned up by recoverLocked. One RunTally is shared by the stages and their
 * callbacks to feed every progress record, and the work folders are removed on return unless a
 * journal is left.
 */
#include "internal/release/engine.h"

#include <windows.h>

#include <chrono>
#include <unordered_set>
#include <vector>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/engine_internal.h"
#include "internal/release/file_hash.h"
#include "internal/release/fileops.h"
#include "internal/release/journal.h"
#include "internal/release/pathguard.h"

namespace lumvik::release {

namespace {


// Copies the arguments into a Progress record and hands it to ReportProgress; an empty unit leaves
// Unit empty.
void send(const Context& ctx, std::string_view phase, std::string_view file,
          std::string message, std::int64_t done, std::int64_t total,
          std::string_view unit = {}) {
  Progress p;
  p.Phase = std::string(phase);
  p.File = std::string(file);
  p.Message = std::move(message);
  p.DoneBytes = done;
  p.TotalBytes = total;
  p.Unit = std::string(unit);
  ReportProgress(ctx, p);
}

// Reads up to size bytes at offset; fewer only at the end of the file.
Result<std::size_t> readAt(HANDLE file, std::string_view path, std::int64_t offset, char* buffer,
                           std::size_t size) {
  // Each ReadFile call is positional through OVERLAPPED, so the handle's file pointer does not
  // matter. The 64-bit position is split, for example 0x100000010 gives OffsetHigh 1 and Offset
  // 0x10. ERROR_HANDLE_EOF or a zero-byte read ends the loop with a short count.
  std::size_t have = 0;
  while (have < size) {
    OVERLAPPED at{};
    const std::uint64_t pos = static_cast<std::uint64_t>(offset) + have;
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD got = 0;
    if (!ReadFile(file, buffer + have, static_cast<DWORD>(size - have), &got, &at)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      return Error::System(code, "read", path);
    }
    if (got == 0) break;
    have += got;
  }
  return have;
}

bool isHashOf(std::string_view bytes, std::string_view sha256) {
  return Sha256Hex(bytes) == sha256;
}

}  // namespace

// Rejects a URL without a host, or one with user info, a query (even an empty one forced by "?")
// or a fragment. HTTPS is accepted for any host and plain HTTP only for a loopback host.
Result<Url> releaseURL(std::string_view text) {
  Result<Url> parsed = ParseUrl(text);
  if (!parsed.ok()) return parsed.error();
  const Url& u = *parsed;
  if (u.host.empty() || u.hasUser || !u.rawQuery.empty() || u.forceQuery || u.hasFragment) {
    return Error::New("URL base de release inválida");
  }
  if (u.scheme == "https") return parsed;
  if (u.scheme == "http" && IsLoopbackHost(u.Hostname())) return parsed;
  return Error::New("downloads exigem HTTPS; HTTP é permitido somente em localhost");
}

// Trailing slashes are stripped first, so "/pub/" and "/pub" both give "/pub/chunks/<sha256>", and
// an empty path gives "/chunks/<sha256>".
Url chunkUrl(const Url& base, std::string_view sha256) {
  Url u = base;
  std::string path = base.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  u.path = path + "/chunks/" + std::string(sha256);
  return u;
}

// A missing file, a negative size or a size mismatch returns false without hashing, so only
// same-sized files are read in full. Anything that is not regular storage is an error rather than
// a mismatch.
Result<bool> matches(const Context& ctx, std::string_view installed, std::string_view path,
                     std::int64_t size, std::string_view sha256) {
  Result<FileInfo> info = LinkStatus(installed);
  if (!info.ok()) {
    if (info.error().IsNotFound()) return false;
    return info.error();
  }
  if (!isRegularStorage(installed, *info)) return Errorf("não é arquivo regular: %s", installed);
  if (size < 0 || info->size != static_cast<std::uint64_t>(size)) return false;

  UniqueFile f = openForReading(installed);
  if (!f) return Error::System(GetLastError(), "open", installed);
  Result<FileDigest> digest = hashToEnd(ctx, f.get(), installed, [&](std::int64_t done) {
    send(ctx, "checking", path, {}, done, size);
  });
  if (!digest.ok()) return digest.error();
  return digest->sha256 == sha256;
}

Result<std::string> readChunk(std::string_view cache, std::string_view sha256,
                              std::int64_t size) {
  UniqueFile f = openForReading(cache);
  if (!f) return Error::System(GetLastError(), "open", cache);
  // Asks for one byte more than size, so that a cache file longer than the block shows up as a
  // length mismatch instead of being cut short. For example, with size 4 and a 5-byte file, got is
  // 5 and the block is rejected.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  Result<std::size_t> got = readAt(f.get(), cache, 0, bytes.data(), bytes.size());
  if (!got.ok()) return got.error();
  bytes.resize(*got);
  if (static_cast<std::int64_t>(bytes.size()) != size || !isHashOf(bytes, sha256)) {
    return Errorf("bloco em cache inválido: %s", sha256);
  }
  return bytes;
}

// A hash goes into reused on its second sighting across the top-level files and every pack's
// files. For example, blocks A, B, A give {A}. The views in seen point into m, which outlives this
// call.
BlockSet reusedBlocks(const Manifest& m) {
  std::unordered_set<std::string_view> seen;
  BlockSet reused;
  auto count = [&](const json::List<File>& files) {
    for (const File& f : files) {
      for (const Chunk& c : f.Chunks) {
        if (!seen.insert(c.SHA256).second) reused.insert(c.SHA256);
      }
    }
  };
  count(m.Files);
  for (const Pack& p : m.Packs) count(p.Files);
  return reused;
}

// Builds the staged file block by block in manifest order. Each block comes from the installed
// file at the same offset if its bytes hash correctly, else from the cache file under state, else
// from the source. The staged file is opened with CREATE_NEW, so it must not already exist. A
// missing installed file only means that no block is reused from it.
Error stageFile(const Context& parent, std::string_view installed, std::string_view staged,
                std::string_view state, const File& f, BlockSource& blocks,
                const BlockCallback& callback, const BlockSet* reused) {
  UniqueFile local = openForReading(installed);
  if (!local) {
    Error e = Error::System(GetLastError(), "open", installed);
    if (!e.IsNotFound()) return e;
  }
  Result<UniqueFile> out = fileops::Create(staged, GENERIC_WRITE, 0, CREATE_NEW);
  if (!out.ok()) return out.error();
  Sha256 hash;
  const Context ctx = WithTransferFile(parent, f.Path);
  const std::string chunks = winpath::Join(state, kChunksFolder);

  // Block buffers kept for the whole run: a fresh 4 MiB allocation per block is slow under Wine.
  thread_local std::string localBlock;
  // Both buffers keep their capacity between calls on the same thread, so bytes can point into
  // either one until the block is written.
  thread_local std::string fetched;
  std::int64_t offset = 0;
  for (const Chunk& c : f.Chunks) {
    if (Error e = WaitIfPaused(ctx)) return e;
    const std::size_t size = static_cast<std::size_t>(c.Size);
    std::string_view bytes;
    std::int64_t downloaded = 0;
    bool found = false;
    if (local) {
      localBlock.resize(size);
      Result<std::size_t> got = readAt(local.get(), installed, offset, localBlock.data(), size);
      if (!got.ok()) return got.error();
      // A short read near the end of the installed file, or a hash mismatch, falls through to the
      // cache and the source.
      if (*got == size && isHashOf(localBlock, c.SHA256)) {
        bytes = localBlock;
        found = true;
      }
    }
    if (!found) {
      const std::string cache = winpath::Join(chunks, c.SHA256);
      if (Error e = noLinks(cache)) return e;
      Result<std::string> cached = readChunk(cache, c.SHA256, c.Size);
      if (cached.ok()) {
        fetched = std::move(cached.value());
      } else if (!cached.error().IsNotFound()) {
        return cached.error();
      } else {
        if (Error e = blocks.Fetch(WithTransferPosition(ctx, offset, f.Size), c.SHA256, c.Size,
                                   fetched)) {
          return e;
        }
        // A block that this run cannot need again is not worth a durable write.
        if (!reused || reused->contains(c.SHA256)) {
          if (Error e = atomicWrite(cache, fetched, 0600)) return e;
        }
        // Only blocks fetched from the source count as downloaded; local and cached blocks report
        // 0.
        downloaded = c.Size;
      }
      bytes = fetched;
    }
    if (Error e = fileops::Write(out->get(), staged, bytes)) return e;
    hash.Update(bytes);
    if (callback) callback(c.Size, downloaded);
    offset += c.Size;
  }
  // The whole-file check catches blocks whose sizes do not add up to f.Size, and any assembly that
  // hashes differently from the manifest.
  if (offset != f.Size || hash.FinishHex() != f.SHA256) {
    return Error::New("hash do arquivo reconstruído não confere");
  }
  return fileops::Flush(out->get(), staged);
}

// Resolves the target, staged and backup paths through safePath. An existing original is moved
// into the backup folder before anything else, so a recovery can put it back. Without an original,
// the path must still be absent. A removal stops after the move aside, which leaves the removed
// file only in the backup.
Error applyEntry(std::string_view root, std::string_view state, std::string_view path,
                 bool hadOriginal, bool remove) {
  Result<std::string> installed = safePath(root, path);
  if (!installed.ok()) return installed.error();
  Result<std::string> staged = safePath(winpath::Join(state, kStageFolder), path);
  if (!staged.ok()) return staged.error();
  Result<std::string> backup = safePath(winpath::Join(state, kBackupFolder), path);
  if (!backup.ok()) return backup.error();

  if (Error e = makeDir(winpath::Dir(*installed))) return e;
  if (hadOriginal) {
    if (Error e = makeDir(winpath::Dir(*backup))) return e;
    if (Error e = fileops::Move(*installed, *backup)) return e;
  } else {
    Result<FileInfo> info = LinkStatus(*installed);
    if (info.ok()) return Errorf("arquivo foi criado durante atualização: %s", *installed);
    if (!info.error().IsNotFound()) return info.error();
  }
  if (remove) return {};
  // Not replacing: a file created at the path since the check above fails the entry instead
  // of being overwritten without a backup.
  return fileops::Move(*staged, *installed);
}

// Passes no block source, so syncWithBlocks falls back to the publisher's host.
Error SyncWithPacks(const Context& ctx, std::string_view root, std::string_view base,
                    ProgressSink sink, BeforeApplyHook hook, PackRunner runner,
                    const Manifest& m) {
  return syncWithBlocks(ctx, root, base, std::move(sink), std::move(hook), std::move(runner), m,
                        nullptr);
}

namespace {

// The run's byte counts, as every progress record reports them.
struct RunTally {
  // Bytes of the whole release, the total that progress is measured against.
  std::int64_t total = 0;
  // Bytes done so far: files that already match plus blocks that have been staged.
  std::int64_t sum = 0;
  // Bytes fetched from the block source; cached and local blocks add nothing here.
  std::int64_t downloaded = 0;
};

// Empties and recreates every work folder below state.
Error resetWorkFolders(const std::string& state) {
  // Each work folder is removed and then recreated, so leftovers from an earlier run cannot
  // collide with CREATE_NEW in staging.
  for (std::string_view folder : kWorkFolders) {
    const std::string path = winpath::Join(state, folder);
    if (Error e = removeTree(path)) return e;
    if (Error e = makeDir(path)) return e;
  }
  return {};
}

std::int64_t releaseBytes(const Manifest& m) {
  std::int64_t total = 0;
  for (const File& f : m.Files) total += f.Size;
  for (const Pack& p : m.Packs) {
    for (const File& f : p.Files) total += f.Size;
  }
  return total;
}

// Find changed files: the release files outside the overlays that the installation does not
// already hold; the ones it holds count as done.
Result<std::vector<File>> findChangedFiles(const Context& ctx, const std::string& root,
                                           const Manifest& m, RunTally& tally) {
  // The packages and their companions belong to the overlays.
  std::unordered_set<std::string> skip;
  // Paths are lowercased so a pack path matches a file entry that differs only in case.
  for (const Pack& p : m.Packs) {
    skip.insert(ToLower(p.Path));
    skip.insert(ToLower(packCompanion(p.Path)));
  }

  std::vector<File> pending;
  for (const File& f : m.Files) {
    // Files that already match count as done at once; only the others are staged.
    if (!skip.empty() && skip.contains(ToLower(f.Path))) continue;
    if (Error e = WaitIfPaused(ctx)) return e;
    send(ctx, "checking", f.Path, "Verificando arquivos instalados", tally.sum, tally.total);
    Result<std::string> installed = safePath(root, f.Path);
    if (!installed.ok()) return installed.error();
    Result<bool> same = matches(ctx, *installed, f.Path, f.Size, f.SHA256);
    if (!same.ok()) return same.error();
    if (*same) {
      tally.sum += f.Size;
      advanceOverall(ctx, f.Size);
    } else {
      pending.push_back(f);
    }
  }
  return pending;
}

// Stage: every changed file rebuilt below state\stage.
Error stageChangedFiles(const Context& ctx, const std::string& root, const std::string& state,
                        const std::vector<File>& pending, BlockSource& blocks,
                        const BlockSet& reused, RunTally& tally) {
  for (const File& f : pending) {
    if (Error e = WaitIfPaused(ctx)) return e;
    Result<std::string> installed = safePath(root, f.Path);
    if (!installed.ok()) return installed.error();
    Result<std::string> staged = safePath(winpath::Join(state, kStageFolder), f.Path);
    if (!staged.ok()) return staged.error();
    if (Error e = makeDir(winpath::Dir(*staged))) return e;
    // Adds each block to the running tally and reports the bytes downloaded across the whole run,
    // not just for this file.
    BlockCallback onFileChunk = [&](std::int64_t size, std::int64_t got) {
      tally.sum += size;
      advanceOverall(ctx, size);
      tally.downloaded += got;
      send(ctx, "downloading", f.Path,
           Sprintf("Reconstruindo arquivo; download: %d bytes", tally.downloaded), tally.sum,
           tally.total);
    };
    if (Error e = stageFile(ctx, *installed, *staged, state, f, blocks, onFileChunk, &reused)) {
      return Errorf("preparar %s: %w", f.Path, e);
    }
  }
  return {};
}

// Build journal entries. A removal whose target has vanished meanwhile is dropped: there is
// nothing to remove, and a journal that records it as never there would be one no recovery
// accepts.
Result<json::List<JournalEntry>> buildJournalEntries(const std::string& root,
                                                     const std::vector<File>& pending) {
  json::List<JournalEntry> entries;
  for (const File& f : pending) {
    Result<std::string> installed = safePath(root, f.Path);
    if (!installed.ok()) return installed.error();
    Result<FileInfo> info = LinkStatus(*installed);
    JournalEntry e;
    e.Path = f.Path;
    // An entry of size kRemovedSize deletes the file instead of replacing it.
    e.Remove = f.Size == kRemovedSize;
    if (info.ok()) {
      if (!isRegularStorage(*installed, *info)) {
        return Errorf("destino não é arquivo regular: %s", *installed);
      }
      // HadOriginal makes applyEntry move the existing file to the backup folder, which a rollback
      // restores.
      e.HadOriginal = true;
    } else if (!info.error().IsNotFound()) {
      return info.error();
    } else if (e.Remove) {
      continue;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Apply: the entries under the journal, rolled back at once on a failure or a cancel, then the
// journal committed and cleaned up.
Error applyJournalEntries(const Context& ctx, const std::string& root, const std::string& state,
                          const json::List<JournalEntry>& entries) {
  const std::int64_t n = static_cast<std::int64_t>(entries.size());
  send(ctx, "applying", {}, {}, 0, n, "files");

  // The applying journal is written before the first file moves, so a process killed at any later
  // point leaves a journal that tells recovery what to undo.
  if (Error e = writeJournal(root, kJournalSchema, kJournalApplying, entries)) return e;

  // recoverLocked undoes the entries under the applying journal. The original failure is always
  // returned, joined with the recovery's error if the rollback itself fails.
  auto rollBackFailure = [&](Error failure) -> Error {
    Error recovery = recoverLocked(root);
    if (!recovery) return failure;
    return Join({failure, Errorf("recuperação pendente: %w", recovery)});
  };

  for (std::int64_t k = 0; k < n; ++k) {
    const JournalEntry& e = entries[static_cast<std::size_t>(k)];
    if (Error err = ctx.Err()) return rollBackFailure(err);
    // Skipped for k 0, which the report before the journal already covered.
    if (k > 0) send(ctx, "applying", e.Path, {}, k, n, "files");
    if (Error err = applyEntry(root, state, e.Path, e.HadOriginal, e.Remove)) {
      return rollBackFailure(Errorf("aplicar %s: %w", e.Path, err));
    }
    send(ctx, "applying", e.Path, {}, k + 1, n, "files");
  }
  // A cancel that arrives after the last entry still undoes the whole apply.
  if (Error err = ctx.Err()) return rollBackFailure(err);
  // From this write onward, recovery keeps the new files instead of restoring the backups.
  if (Error err = writeJournal(root, kJournalSchema, kJournalCommitted, entries)) {
    return rollBackFailure(err);
  }

  // A cleanup failure after the commit leaves the release applied and the committed journal in
  // place for the next recovery.
  if (Error e = recoverLocked(root)) {
    return Errorf("release aplicada, mas limpeza precisa ser recuperada: %w", e);
  }
  return {};
}

}  // namespace

Error syncWithBlocks(const Context& parent, std::string_view rootIn, std::string_view base,
                     ProgressSink sink, BeforeApplyHook hook, PackRunner runner,
                     const Manifest& m, BlockSource* blocks) {
  const Context ctx = WithProgress(parent, std::move(sink));
  if (Error e = Validate(m)) return e;
  // A release with packs cannot be applied without a runner to stage them.
  if (!m.Packs.empty() && !runner) {
    return Error::New("esta publicação exige o atualizador nativo de PCK");
  }
  Result<Url> baseUrl = releaseURL(base);
  if (!baseUrl.ok()) return baseUrl.error();

  Result<std::string> abs = AbsolutePath(rootIn);
  if (!abs.ok()) return abs.error();
  const std::string root = winpath::Clean(*abs);
  const std::string state = transactionRoot(root);
  if (Error e = makeDir(root)) return e;
  if (Error e = makeDir(state)) return e;
  // The lock is taken before the journal check, so no other run can start or recover between the
  // check and this run's own changes.
  Result<Lock> lock = acquireLock(winpath::Join(state, "lock"));
  if (!lock.ok()) return lock.error();
  if (RecoveryNeeded(root)) {
    return Error::New("atualização interrompida; recupere a instalação antes de continuar");
  }

  // Removed when the engine returns (before the lock is released), unless a journal is left:
  // its recovery needs them.
  struct CleanWorkFolders {
    const std::string& root;
    const std::string& state;
    // Skips the removal when a journal is pending, because its recovery needs the stage and backup
    // contents.
    ~CleanWorkFolders() {
      if (RecoveryNeeded(root)) return;
      for (std::string_view folder : kWorkFolders) (void)removeTree(winpath::Join(state, folder));
    }
  } cleanup{root, state};
  if (Error e = resetWorkFolders(state)) return e;

  RunTally tally;
  tally.total = releaseBytes(m);
  beginOverall(ctx, tally.total);

  Result<std::vector<File>> changed = findChangedFiles(ctx, root, m, tally);
  if (!changed.ok()) return changed.error();
  std::vector<File> pending = std::move(changed.value());

  // Computed once for the run, so stageFile can skip the durable cache write for blocks that are
  // used only once.
  const BlockSet reused = reusedBlocks(m);
  std::unique_ptr<BlockSource> host;
  // Uses the host source only when the caller passed none; host owns it until return.
  if (!blocks) {
    host = hostBlocks(*baseUrl);
    blocks = host.get();
  }
  if (Error e = stageChangedFiles(ctx, root, state, pending, *blocks, reused, tally)) return e;

  // The overlays: their staged pairs and companion removals join the pending list; their
  // receipts are saved only once the apply is committed.
  PackReceipts receipts;
  if (!m.Packs.empty()) {
    BlockCallback onPackChunk = [&](std::int64_t size, std::int64_t got) {
      tally.sum += size;
      advanceOverall(ctx, size);
      tally.downloaded += got;
      send(ctx, "packs", {}, "Preparando entradas dos pacotes PCK", tally.sum, tally.total);
    };
    Result<PackStage> packs = stagePacks(ctx, root, state, *blocks, runner, m, onPackChunk, &reused);
    if (!packs.ok()) return packs.error();
    // Pack outputs join the same pending list, so they are applied and rolled back under the one
    // journal.
    pending.insert(pending.end(), packs->outputs.begin(), packs->outputs.end());
    receipts = std::move(packs->receipts);
  }

  finishPreparation(ctx);
  if (Error e = WaitIfPaused(ctx)) return e;
  // The hook runs after all staging and before any installed file changes; its error stops the run
  // with the installation untouched.
  if (hook) {
    if (Error e = hook()) return e;
  }

  Result<json::List<JournalEntry>> entries = buildJournalEntries(root, pending);
  if (!entries.ok()) return entries.error();
  // Nothing to replace or remove means the installation already matches, so no journal is written.
  if (entries->empty()) {
    send(ctx, "complete", {}, "Cliente já está atualizado", tally.sum, tally.total);
    return {};
  }
  if (Error e = applyJournalEntries(ctx, root, state, *entries)) return e;
  // Receipts are saved only after the commit and cleanup; a failure here still leaves the files
  // applied.
  if (Error e = savePackReceipts(root, receipts)) {
    return Errorf("arquivos aplicados; não foi possível salvar índice de verificação PCK: %w", e);
  }
  send(ctx, "complete", {}, Sprintf("Cliente atualizado. Download: %d bytes", tally.downloaded),
       tally.sum, tally.total);
  return {};
}

}  // namespace lumvik::release
