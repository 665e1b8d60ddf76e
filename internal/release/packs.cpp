/*
 * Stages the PCK package overlays of a release. For each pack in the manifest, it loads the
 * receipts from earlier runs, then uses reusablePair and the overlay digest to pick one of three
 * paths: keep the installed pack and companion untouched; copy them into the stage and patch only
 * the changed entries; or rebuild them from the published base files and patch every entry. The
 * per-overlay steps share one OverlayRun and run in a fixed order: starting pair, entries into a
 * numbered inputs folder, the package tool, then fingerprinting of the staged pair. Results
 * collect in a PackStage of pending outputs and next receipts, which savePackReceipts writes
 * separately.
 */
#include "internal/release/packs.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <unordered_set>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/sha256.h"
#include "common/small_file.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/engine_internal.h"
#include "internal/release/file_hash.h"
#include "internal/release/fileops.h"
#include "internal/release/journal.h"
#include "internal/release/pathguard.h"
#include "internal/release/progress.h"

namespace lumvik::release {

namespace {

// Size of each read in copyPackFile and of the thread-local buffer: a 2.5 MiB pack takes reads of
// 1, 1 and 0.5 MiB, then one empty read that ends the loop.
constexpr std::size_t kPiece = 1 << 20;
// Minimum gap between two "packs" progress reports in copyPackFile, so a fast copy reports about
// every 150 ms rather than once per MiB.
constexpr auto kRecordInterval = std::chrono::milliseconds(150);

std::string receiptsPath(std::string_view root) {
  return winpath::Join(transactionRoot(root), "packs.json");
}

Result<std::uint64_t> sizeOf(HANDLE f, std::string_view path) {
  LARGE_INTEGER size{};
  // The size is taken from the open handle, so it belongs to the very file that is then read.
  if (!GetFileSizeEx(f, &size)) return Error::System(GetLastError(), "stat", path);
  return static_cast<std::uint64_t>(size.QuadPart);
}

void report(const Context& ctx, std::string_view phase, std::string_view file, std::int64_t done,
            std::int64_t total) {
  Progress p;
  p.Phase = std::string(phase);
  p.File = std::string(file);
  p.DoneBytes = done;
  p.TotalBytes = total;
  ReportProgress(ctx, p);
}

// One buffer of 1 MiB per thread for hashing and copying packs.
char* pieceBuffer() {
  // Allocated on a thread's first call and reused by every later copy on that thread, so copies on
  // separate threads never share it.
  thread_local std::unique_ptr<char[]> buffer(new char[kPiece]);
  return buffer.get();
}

// Case-insensitive comparison through ToLower on both sides, used to match receipt paths against
// the pack and its companion.
bool sameFold(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

}  // namespace

// Only '/' counts as a separator: "resources/gfx.pck" and "resources/gfx" both give
// "resources/gfx.pkx", and "res.d/gfx" gives "res.d/gfx.pkx" because its only dot lies before the
// last slash.
std::string packCompanion(std::string_view packPath) {
  const std::size_t slash = packPath.rfind('/');
  const std::size_t dot = packPath.rfind('.');
  std::string companion(packPath);
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    companion.resize(dot);
  }
  return companion + ".pkx";
}

json::List<File> baseFiles(const Manifest& m, const Pack& p) {
  // Both paths are lowered once, so manifest files "Resources/GFX.pck" and "resources/gfx.PKX"
  // both match pack "resources/gfx.pck", while "resources/gfx/other.pck" does not.
  const std::string pack = ToLower(p.Path);
  const std::string companion = ToLower(packCompanion(p.Path));
  json::List<File> base;
  for (const File& f : m.Files) {
    const std::string lower = ToLower(f.Path);
    if (lower == pack || lower == companion) base.push_back(f);
  }
  return base;
}

PackReceipts parsePackReceipts(std::string_view bytes) {
  // Lenient: unknown keys are skipped, keys match ignoring letter case, and whatever follows
  // the first value is never looked at.
  json::Decoder decoder(bytes, json::Decoder::Mode::kLenient);
  PackReceipts receipts;
  // Any decoding error discards the whole map rather than keeping what was parsed so far, so a
  // half-valid file leads to rebuilds instead of partial trust.
  if (Error e = decoder.Decode(&receipts)) return {};
  return receipts;
}

PackReceipts loadPackReceipts(std::string_view root) {
  const std::string path = receiptsPath(root);
  // A path that noLinks rejects gives the empty map without opening the file.
  if (noLinks(path)) return {};
  // Only the first 64 MiB count; a file that grows meanwhile is cut there as well.
  Result<std::string> bytes = ReadAtMost(path, kMaxReceiptsBytes, FILE_SHARE_READ | FILE_SHARE_DELETE);
  // A missing or unreadable file, or a folder in its place, gives the empty map, and every overlay
  // is then rebuilt.
  if (!bytes.ok()) return {};
  return parsePackReceipts(*bytes);
}

Error savePackReceipts(std::string_view root, const PackReceipts& receipts) {
  // Nothing to record writes nothing, so an existing packs.json survives a run that produced no
  // receipts.
  if (receipts.empty()) return {};
  // The whole file is replaced with mode 0600; since the map is a std::map, pack keys and entry
  // keys come out sorted.
  return atomicWrite(receiptsPath(root), json::Encode(receipts), 0600);
}

Result<bool> reusablePair(const Context& ctx, std::string_view root, const Pack& p,
                          const PackReceipt& receipt, std::string_view baseDigest) {
  // The installed pair is a starting point only for the same base files; another base digest means
  // it was built on other bytes.
  if (receipt.Base != baseDigest) return false;
  // A pair has at most two files, the pack and its companion, so a receipt listing none or more
  // than two cannot describe one.
  if (receipt.Result.empty() || receipt.Result.size() > 2) return false;
  // The overlay may have gained entries since, never lost one.
  std::unordered_set<std::string> entries;
  // Receipt keys are lowered, as stageOverlay writes them. A key missing from this set means an
  // entry was dropped while its old content still sits inside the installed pack, so reuse is
  // refused.
  for (const File& e : p.Files) entries.insert(ToLower(e.Path));
  for (const auto& [key, sha] : receipt.Entries) {
    if (!entries.contains(key)) return false;
  }
  const std::string companion = packCompanion(p.Path);
  bool hasPack = false;
  bool hasCompanion = false;
  std::vector<std::string> seen;
  for (const File& r : receipt.Result) {
    const std::string lower = ToLower(r.Path);
    // Duplicates are caught under case folding: "resources/gfx.pck" and "Resources/GFX.PCK" count
    // as the same path listed twice.
    for (const std::string& s : seen) {
      if (s == lower) return false;
    }
    seen.push_back(lower);
    const bool isPack = sameFold(r.Path, p.Path);
    const bool isCompanion = sameFold(r.Path, companion);
    if (!isPack && !isCompanion) return false;
    // Hash format and a non-negative size are checked before any installed file is opened.
    if (!validHash(r.SHA256) || r.Size < 0) return false;
    // A path that safePath refuses ends the check with an error, not with false.
    Result<std::string> installed = safePath(root, r.Path);
    if (!installed.ok()) return installed.error();
    // A mismatch in size or SHA-256 only makes the pair unusable; an error from matches, such as a
    // folder where the pack should be, is passed up instead.
    Result<bool> same = matches(ctx, *installed, r.Path, r.Size, r.SHA256);
    if (!same.ok()) return same.error();
    if (!*same) return false;
    hasPack |= isPack;
    hasCompanion |= isCompanion;
  }
  // Without the pack itself the receipt cannot describe the pair, even if a listed companion
  // matches.
  if (!hasPack) return false;
  if (!hasCompanion) {
    // A companion beside a pair recorded without one is not part of what the tool produced.
    Result<std::string> installed = safePath(root, companion);
    if (!installed.ok()) return installed.error();
    Result<FileInfo> info = LinkStatus(*installed);
    // If LinkStatus succeeds, something exists at the unlisted companion path and reuse is
    // refused. Only not-found lets the check pass; any other status error is passed up.
    if (info.ok()) return false;
    if (!info.error().IsNotFound()) return info.error();
  }
  return true;
}

Result<File> fingerprint(const Context& ctx, std::string_view path, std::string_view releasePath) {
  UniqueFile f = openForReading(path);
  if (!f) return Error::System(GetLastError(), "open", path);
  Result<std::uint64_t> size = sizeOf(f.get(), path);
  if (!size.ok()) return size.error();
  // Each hashing step reports its bytes against the size read before hashing, while the returned
  // File keeps digest->size, the bytes actually hashed.
  Result<FileDigest> digest = hashToEnd(ctx, f.get(), path, [&](std::int64_t done) {
    report(ctx, "checking", releasePath, done, static_cast<std::int64_t>(*size));
  });
  if (!digest.ok()) return digest.error();
  File out;
  out.Path = std::string(releasePath);
  out.Size = digest->size;
  out.SHA256 = std::move(digest->sha256);
  return out;
}

Error copyPackFile(const Context& ctx, std::string_view source, std::string_view target) {
  // The parent folder is created first, because creating the target file does not create folders.
  if (Error e = makeDir(winpath::Dir(target))) return e;
  UniqueFile in = openForReading(source);
  if (!in) return Error::System(GetLastError(), "open", source);
  // CREATE_NEW fails if the target already exists, so a staged file is never overwritten. Share
  // mode 0 keeps others from opening it during the copy.
  Result<UniqueFile> out = fileops::Create(target, GENERIC_WRITE, 0, CREATE_NEW);
  if (!out.ok()) return out.error();
  Result<std::uint64_t> size = sizeOf(in.get(), source);
  if (!size.ok()) return size.error();
  const std::string name = winpath::Base(source);
  char* buffer = pieceBuffer();
  std::int64_t copied = 0;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    // Pause is checked once per piece, so a pause takes effect within one MiB.
    if (Error e = WaitIfPaused(ctx)) return e;
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer, static_cast<DWORD>(kPiece), &got, nullptr)) {
      return Error::System(GetLastError(), "read", source);
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    copied += got;
    const auto now = std::chrono::steady_clock::now();
    // The reported count already includes the piece just read, before that piece is written.
    if (now - last >= kRecordInterval) {
      last = now;
      report(ctx, "packs", name, copied, static_cast<std::int64_t>(*size));
    }
    if (Error e = fileops::Write(out->get(), target, std::string_view(buffer, got))) return e;
  }
  // The flush's result is the copy's result, so a failed flush fails the copy.
  return fileops::Flush(out->get(), target);
}

namespace {

// One overlay's staging: what the per-package steps below share.
struct OverlayRun {
  // Holds references and views into stagePacks' arguments and its local stage string, so it must
  // not outlive that call; reused may be null.
  const Context& ctx;
  std::string_view root;
  std::string_view state;
  const std::string& stage;
  BlockSource& blocks;
  const BlockCallback& onPackChunk;
  const BlockSet* reused;
};

// The pair the overlay starts from, in stage: the installed pair copied when it is reusable,
// else rebuilt from the base files.
Error stageStartingPair(const OverlayRun& run, const json::List<File>& base, bool reusable,
                        const PackReceipt& receipt) {
  // Reuse copies exactly the files in receipt.Result, which reusablePair has just matched against
  // the installed ones.
  if (reusable) {
    for (const File& r : receipt.Result) {
      Result<std::string> from = safePath(run.root, r.Path);
      if (!from.ok()) return from.error();
      Result<std::string> to = safePath(run.stage, r.Path);
      if (!to.ok()) return to.error();
      if (Error e = copyPackFile(run.ctx, *from, *to)) return e;
    }
    // Base bytes are still reported, with 0 as the work done, so progress totals include them
    // although nothing was fetched.
    for (const File& f : base) run.onPackChunk(f.Size, 0);
    return {};
  }
  // Rebuild: each base file is restored into the stage through stageFile, from its installed copy
  // and the blocks.
  for (const File& f : base) {
    Result<std::string> installed = safePath(run.root, f.Path);
    if (!installed.ok()) return installed.error();
    Result<std::string> staged = safePath(run.stage, f.Path);
    if (!staged.ok()) return staged.error();
    Error e = makeDir(winpath::Dir(*staged));
    if (!e) {
      e = stageFile(run.ctx, *installed, *staged, run.state, f, run.blocks, run.onPackChunk,
                    run.reused);
    }
    // Errors are wrapped with the base file's release path.
    if (e) return Errorf("restaurar base %s: %w", f.Path, e);
  }
  return {};
}

// The entries the pair does not already hold, rebuilt in inputs; how many there are.
Result<std::size_t> stageEntries(const OverlayRun& run, const Pack& p, const std::string& inputs,
                                 bool reusable, const PackReceipt& receipt) {
  std::size_t stagedEntries = 0;
  for (const File& entry : p.Files) {
    if (reusable) {
      // Receipt keys are lowered, hence the lookup by lowered path. An unchanged "a.dds" whose
      // SHA-256 equals the recorded one counts as no work; a changed "ui/b.xml" is staged.
      auto it = receipt.Entries.find(ToLower(entry.Path));
      if (it != receipt.Entries.end() && it->second == entry.SHA256) {
        run.onPackChunk(entry.Size, 0);
        continue;
      }
    }
    Result<std::string> target = safePath(inputs, entry.Path);
    Error e = target.ok() ? Error() : target.error();
    if (!e) e = makeDir(winpath::Dir(*target));
    if (!e) {
      // The same path is passed as source and destination, since entries have no installed copy of
      // their own.
      e = stageFile(run.ctx, *target, *target, run.state, entry, run.blocks, run.onPackChunk,
                    run.reused);
    }
    if (e) return Errorf("entrada %s/%s: %w", p.Path, entry.Path, e);
    // Only staged entries are counted; zero means the tool has nothing to apply.
    ++stagedEntries;
  }
  return stagedEntries;
}

// The staged pair's files fingerprinted into next and the pending outputs; a companion the new
// pair lacks but the installation holds becomes a removal.
Error collectPairOutputs(const OverlayRun& run, const Pack& p, const std::string& companion,
                         PackReceipt& next, std::vector<File>& outputs) {
  const std::string pair[] = {p.Path, companion};
  for (const std::string& path : pair) {
    // Comparing addresses tells the pack slot from the companion slot regardless of their text.
    const bool isPack = &path == &pair[0];
    Result<std::string> staged = safePath(run.stage, path);
    if (!staged.ok()) return staged.error();
    Result<FileInfo> info = LinkStatus(*staged);
    // A staged file is fingerprinted into the receipt and, as a copy, into the outputs, so the
    // receipt lists the pack first, then the companion.
    if (info.ok()) {
      Result<File> f = fingerprint(run.ctx, *staged, path);
      if (!f.ok()) return f.error();
      next.Result.push_back(*f);
      outputs.push_back(std::move(f.value()));
      continue;
    }
    // A missing staged pack is always an error, and so is any companion status error other than
    // not found.
    if (isPack || !info.error().IsNotFound()) return info.error();
    // The new pair has no companion: one left from the installed pair goes with the apply.
    Result<std::string> installed = safePath(run.root, companion);
    if (!installed.ok()) return installed.error();
    Result<FileInfo> old = LinkStatus(*installed);
    if (!old.ok()) {
      // No companion is installed either, so there is nothing to remove.
      if (old.error().IsNotFound()) continue;
      return old.error();
    }
    // Only a regular file may be queued for removal; a folder at the companion path fails the
    // step.
    if (!isRegularStorage(*installed, *old)) {
      return Errorf("companion não é arquivo regular: %s", companion);
    }
    File removal;
    removal.Path = companion;
    // kRemovedSize marks this output as a deletion instead of a staged file.
    removal.Size = kRemovedSize;
    outputs.push_back(std::move(removal));
  }
  return {};
}

// One overlay, the i-th of m: kept, or staged and edited by the package tool.
Error stageOverlay(const OverlayRun& run, const PackRunner& runner, const Manifest& m,
                   std::size_t i, const PackReceipts& installedReceipts, PackStage& out) {
  const Pack& p = m.Packs[i];
  // Pause is checked before each overlay starts.
  if (Error e = WaitIfPaused(run.ctx)) return e;
  const json::List<File> base = baseFiles(m, p);
  // The base digest covers the base files; the overlay digest covers the whole Pack, including
  // prefix and entries.
  const std::string baseDigest = digestJSON(base);
  const std::string overlayDigest = digestJSON(p);
  const std::string key = ToLower(p.Path);
  const std::string companion = packCompanion(p.Path);
  PackReceipt receipt;
  // Without a receipt, a default one is used; its empty Result makes reusablePair refuse it.
  if (auto it = installedReceipts.find(key); it != installedReceipts.end()) receipt = it->second;

  Result<bool> reusable = reusablePair(run.ctx, run.root, p, receipt, baseDigest);
  if (!reusable.ok()) return reusable.error();

  // Keeping requires the pair to be reusable and the overlay digest unchanged. Nothing is added to
  // the outputs, and the old receipt is carried forward.
  if (*reusable && receipt.Overlay == overlayDigest) {
    // Keep: the installed pair is exactly this overlay on this base.
    for (const File& f : base) run.onPackChunk(f.Size, 0);
    for (const File& e : p.Files) run.onPackChunk(e.Size, 0);
    out.receipts[key] = std::move(receipt);
    return {};
  }

  if (Error e = stageStartingPair(run, base, *reusable, receipt)) return e;

  // Inputs go under state, in a folder named by the overlay's index ("0" for the first pack), so
  // overlays never share one.
  const std::string inputs = winpath::Join(winpath::Join(run.state, kPackInputsFolder),
                                           Decimal(static_cast<std::int64_t>(i)));
  if (Error e = makeDir(inputs)) return e;
  Result<std::size_t> stagedEntries = stageEntries(run, p, inputs, *reusable, receipt);
  if (!stagedEntries.ok()) return stagedEntries.error();

  Result<std::string> stagedPack = safePath(run.stage, p.Path);
  if (!stagedPack.ok()) return stagedPack.error();
  // The tool runs only when some entry was staged. A reusable pair whose entries all match but
  // whose overlay digest differs is only fingerprinted again.
  if (*stagedEntries > 0) {
    if (Error e = WaitIfPaused(run.ctx)) return e;
    // A missing runner is an error only when there is work for it.
    if (!runner) return Error::New("esta publicação exige o atualizador nativo de PCK");
    if (Error e = runner(run.ctx, p.Path, p.Prefix, p.Files, *stagedPack, inputs)) {
      return Errorf("editar %s: %w", p.Path, e);
    }
    if (Error e = WaitIfPaused(run.ctx)) return e;
  }
  // The inputs folder is removed whether or not the tool ran.
  if (Error e = removeTree(inputs)) return e;

  PackReceipt next;
  next.Base = baseDigest;
  next.Overlay = overlayDigest;
  // The new receipt lists every overlay entry under its lowered path, including those skipped as
  // unchanged.
  for (const File& entry : p.Files) next.Entries[ToLower(entry.Path)] = entry.SHA256;
  if (Error e = collectPairOutputs(run, p, companion, next, out.outputs)) return e;
  out.receipts[key] = std::move(next);
  return {};
}

}  // namespace

Result<PackStage> stagePacks(const Context& ctx, std::string_view root, std::string_view state,
                             BlockSource& blocks, const PackRunner& runner, const Manifest& m,
                             const BlockCallback& onPackChunk, const BlockSet* reused) {
  // Receipts are read once for all overlays; out.receipts ends up holding receipts only for the
  // packs of m.
  const PackReceipts installedReceipts = loadPackReceipts(root);
  const std::string stage = winpath::Join(state, kStageFolder);
  const OverlayRun run{ctx, root, state, stage, blocks, onPackChunk, reused};
  PackStage out;
  // Overlays are staged in manifest order, and the first error stops the loop and discards out.
  for (std::size_t i = 0; i < m.Packs.size(); ++i) {
    if (Error e = stageOverlay(run, runner, m, i, installedReceipts, out)) return e;
  }
  return out;
}

}  // namespace lumvik::release
