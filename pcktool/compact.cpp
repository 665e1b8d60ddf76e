/*
 * Rewrites a package pair without its dead space: the live rows of the old index and the added or
 * replaced sources go into a fresh .pck/.pkx in a folder beside the pack. CompactPackage runs the
 * steps in order: a free-space check, then the stage folder (CompactionStage, whose destructor
 * deletes what is left), then writing through CompactionWriter, which checks the size limit and
 * records a SHA-256 for each entry. Next come a reread of every stored blob against those digests,
 * VerifyPackage of the sources against the stage, and last the moves. Every step before the moves
 * raises on failure.
 */
#include "pcktool/compact.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "pcktool/engine/pack_format.h"
#include "pcktool/entry_work.h"
#include "pcktool/engine/zlib_buffers.h"
#include "pcktool/output.h"
#include "pcktool/paths.h"
#include "pcktool/tool_error.h"
#include "pcktool/work_ahead.h"

namespace lumvik::pcktool {
namespace {

using engine::MFilePackage;

// Names tried before giving up; each try appends its number n, so a repeated tick still yields a
// new name.
constexpr int kStageAttempts = 100;

// The name the stage package will store for pckName: normalised, its folder removed, as the
// library prepares every name it is given.
std::string StoredFormOf(const std::string& pckName, const std::string& folder) {
  // Names longer than 1023 bytes are cut, and the zeroed buffer keeps the copy terminated for
  // NormalizeEntryName, which works in place.
  char copy[1024] = {};
  std::memcpy(copy, pckName.data(), std::min(pckName.size(), sizeof copy - 1));
  engine::NormalizeEntryName(copy);
  const char* rest = copy;
  std::size_t f = folder.size();
  bool prefix = true;
  // The folder is a prefix only if each of its characters equals the folded name character; a name
  // that ends first stops the match. With folder "data", "data\a.txt" becomes "a.txt", and a name
  // outside the folder comes back whole.
  for (std::size_t i = 0; i < f && prefix; ++i) prefix = copy[i] && engine::FoldAscii(copy[i]) == folder[i];
  if (prefix) {
    rest = copy + f;
    if (*rest == '\\') ++rest;
  }
  return rest;
}

// MOVEFILE_REPLACE_EXISTING lets the verified file overwrite the pack; MOVEFILE_WRITE_THROUGH
// makes the call return only once the move has reached the disk.
bool MoveReplacing(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(Win32Form(from).c_str(), Win32Form(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

// The folder sits beside the pack, on its volume, so the final MoveFileExW can rename without
// MOVEFILE_COPY_ALLOWED. Its name joins the process id, the tick (from clock when one is given)
// and the attempt number.
CompactionStage::CompactionStage(const std::wstring& stagedPack, const Clock& clock) {
  std::wstring parent = ParentFolder(stagedPack);
  if (!parent.ends_with(L'\\')) parent += L'\\';
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  for (int n = 0; n < kStageAttempts; ++n) {
    std::uint64_t tick = clock ? clock() : GetTickCount64();
    std::wstring dir = parent + L".lumvik-compact-" + pid + L"-" + std::to_wstring(tick) + L"-" +
                       std::to_wstring(n);
    if (CreateDirectoryW(Win32Form(dir).c_str(), nullptr)) {
      directory_ = std::move(dir);
      // The staged .pck keeps the pack's file name, and the .pkx path is derived from it.
      pck_ = directory_ + L'\\' + FileName(stagedPack);
      pkx_ = CompanionPath(pck_);
      return;
    }
    // Only a name clash moves on to the next attempt; any other CreateDirectoryW error raises at
    // once, and 100 clashes raise below.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      RaiseToolError("Cannot create the temporary compaction directory");
  }
  RaiseToolError("Cannot reserve a unique compaction directory");
}

// Return values are ignored. After the swap, both files have been moved away and only the empty
// folder is removed; after a failure, the unswapped pair is deleted along with the folder.
CompactionStage::~CompactionStage() {
  if (!pck_.empty()) DeleteFileW(Win32Form(pck_).c_str());
  if (!pkx_.empty()) DeleteFileW(Win32Form(pkx_).c_str());
  if (!directory_.empty()) RemoveDirectoryW(Win32Form(directory_).c_str());
}

// folder_ holds the folder in the prepared form that StoredFormOf strips from each name.
CompactionWriter::CompactionWriter(MFilePackage& stage, std::string folderPrefix) : stage_(stage) {
  char folder[260] = {};
  engine::PreparePackageFolder(folderPrefix.c_str(), folder);
  folder_ = folder;
}

void CompactionWriter::AddCompactedEntry(const std::string& pckName, const std::string& storedName,
                                         const std::uint8_t* bytes, std::uint32_t entryLength,
                                         std::uint32_t compressedLength) {
  // keys_ rejects a second entry with the same key, so the stage index never holds one name twice.
  if (pckName.size() > kMaxEntryNameBytes || !keys_.insert(MakeEntryKey(pckName)).second)
    RaiseToolError("Duplicate or oversized entry during compaction");
  if (storedName.empty() || storedName.size() > engine::kMaxEntryName)
    RaiseToolError("Invalid stored name during compaction");

  // The record Close will write for this entry, known before anything is written.
  engine::PackFileEntry record{};
  // The record is filled as the package will store it, only so that its index size can be measured
  // before any byte is appended.
  std::string stored = StoredFormOf(pckName, folder_);
  std::memcpy(record.entryName, stored.data(), std::min(stored.size(), engine::kMaxEntryName));
  // The entry will begin at the current data end, where AppendFileCompressed writes.
  record.entryOffset = stage_.GetDataEnd();
  record.entryLength = entryLength;
  record.compressedLength = compressedLength;
  const std::uint64_t recordBytes = engine::IndexRecordSize(record);
  // Index so far + this record + data so far + these bytes + the tail must stay below kFitLimit;
  // reaching it exactly raises too.
  if (indexBytes_ + recordBytes + stage_.GetDataEnd() + compressedLength + engine::kPackTailBytes >=
      kFitLimit)
    RaiseToolError(
        "Live entries and their compressed index exceed the PCK/PKX 4 GiB limit even after "
        "compaction; publish a reorganized package baseline");

  CompactedEntry entry;
  entry.pckName = pckName;
  entry.entryLength = entryLength;
  entry.compressedLength = compressedLength;
  // This digest of the stored bytes is what ProveStoredBlobs later compares the reread entry with.
  entry.storedDigest = Sha256Of(std::string_view(reinterpret_cast<const char*>(bytes),
                                                 compressedLength));
  if (!stage_.AppendFileCompressed(pckName.c_str(), bytes, entryLength, compressedLength))
    RaiseToolError("Cannot copy an entry into the compacted stage");
  indexBytes_ += recordBytes;
  entries_.push_back(std::move(entry));
}

namespace {

using SourcesByKey = std::unordered_map<std::string, const SourceEntry*>;

// Check space: room for the new pair, every entry of the old index and every changed source
// file.
void CheckCompactionSpace(const ToolOptions& options, const std::vector<SourceEntry>& sources,
                          MFilePackage& old) {
  // Every old entry is counted, replaced ones included, and each changed source at its
  // uncompressed size, so the estimate is an upper bound. The comparison is capped at kFitLimit,
  // which no pair may reach.
  const int count = old.GetFileCount();
  std::uint64_t estimate = kPairAllowance;
  for (int j = 0; j < count; ++j) {
    const MFilePackage::FILEENTRY* fe = old.GetFileEntryByIndex(j);
    if (!fe) RaiseToolError("Missing original index entry during compaction");
    estimate += fe->compressedLength + kIndexAllowance;
  }
  for (const SourceEntry& e : sources)
    if (e.action != EntryAction::Unchanged) estimate += e.fileSize + kIndexAllowance;
  ULARGE_INTEGER available{};
  // Free space is read on the pack's folder, the volume the stage folder is created on.
  if (!GetDiskFreeSpaceExW(Win32Form(ParentFolder(options.pack)).c_str(), &available, nullptr,
                           nullptr) ||
      available.QuadPart < std::min(estimate, kFitLimit))
    RaiseToolError("Insufficient free space for a temporary compacted PCK/PKX pair");
}

// Copy live entries: the entries that stay, in index order, copied as stored.
void CopyLiveEntries(MFilePackage& old, const std::string& prefix, const SourcesByKey& byKey,
                     CompactionWriter& writer) {
  const int count = old.GetFileCount();
  ByteBuffer stored;
  PrintPackProgress("packcompact", 0, count);
  for (int j = 0; j < count; ++j) {
    PrintPackProgress("packcompact", j, count);
    const MFilePackage::FILEENTRY& fe = *old.GetFileEntryByIndex(j);
    // strnlen keeps the scan inside the fixed name field when it has no terminator.
    std::size_t nameLength = strnlen(fe.entryName, sizeof fe.entryName);
    if (nameLength == 0 || nameLength > engine::kMaxEntryName)
      RaiseToolError("Malformed entry name during compaction");
    std::string name(fe.entryName, nameLength);
    std::string pckName = prefix + '\\' + name;
    // The key is built as for the sources (prefix, backslash, stored name), so a Replace source is
    // found for its old row.
    std::string key = MakeEntryKey(pckName);
    if (auto it = byKey.find(key); it != byKey.end() && it->second->action == EntryAction::Replace)
      continue;  // its new content follows
    // A later row of a name already taken is one no reader finds: the first row is the entry.
    if (writer.Holds(key)) continue;
    // A raw entry may keep more stored bytes than its content; they are copied as they are.
    if (fe.compressedLength > kMaxEntryBytes)
      RaiseToolError(
          "Preserved entry exceeds the compressed-size limit or has inconsistent lengths");
    // One buffer is reused for every entry; a zero-length entry reads nothing and is added with no
    // bytes.
    std::uint8_t* bytes = stored.Reserve(fe.compressedLength);
    if (fe.compressedLength > 0) {
      std::uint32_t got = fe.compressedLength;
      if (!old.ReadCompressedFile(fe, bytes, &got) || got != fe.compressedLength)
        RaiseToolError("Cannot read a preserved compressed entry");
    }
    // The old stored name goes in as storedName, while the index record itself is rebuilt from
    // pckName by StoredFormOf.
    writer.AddCompactedEntry(pckName, name, bytes, fe.entryLength, fe.compressedLength);
  }
}

// Add changed entries: added and replaced entries from the source folder, compressed once when
// that is smaller (ahead, on worker threads, as in the in-place write pass).
void AddChangedEntries(const std::vector<SourceEntry>& sources, const std::string& prefix,
                       CompactionWriter& writer) {
  // Changed sources keep their order, so index j names the same entry for the workers and for this
  // loop.
  std::vector<const SourceEntry*> changed;
  for (const SourceEntry& e : sources)
    if (e.action != EntryAction::Unchanged) changed.push_back(&e);
  BufferPool pool;
  std::optional<WorkAhead<StoredForm, EntryWorkContext>> ahead;
  // Work ahead runs only when there are worker threads and at least one changed entry; otherwise
  // every entry takes the fallback below.
  if (const int threads = WorkAheadThreads(); threads > 0 && !changed.empty())
    ahead.emplace(
        changed.size(), threads, kWorkAheadBudget,
        [&](std::size_t j) { return changed[j]->fileSize; },
        [&](std::size_t j, EntryWorkContext& c) { return StoreAhead(*changed[j], c, pool); });
  ByteBuffer sourceBytes, packed;
  for (std::size_t j = 0; j < changed.size(); ++j) {
    const SourceEntry& e = *changed[j];
    // Strips the prefix and one separator: prefix "data" and "data\a.txt" give "a.txt".
    std::string storedName = e.pckName.substr(prefix.size() + 1);
    // Take(j) hands over the form prepared ahead; when it is not ok, the entry is read and
    // compressed here instead.
    if (StoredForm f = ahead ? ahead->Take(j) : StoredForm{}; f.ok) {
      writer.AddCompactedEntry(e.pckName, storedName, f.bytes.data(), f.entryLength,
                               f.storedLength);
      pool.Put(std::move(f.bytes));
      continue;
    }
    const std::uint8_t* bytes = ReadSourceFile(e, sourceBytes);
    const auto size = static_cast<std::uint32_t>(e.fileSize);
    std::uint32_t packedSize = size;
    std::uint8_t* out = size ? packed.Reserve(size) : nullptr;
    // Compressed output is kept only when deflate succeeds and is strictly smaller; otherwise the
    // entry is stored raw, with compressedLength equal to entryLength. A 1000-byte file that
    // deflates to 1000 bytes is stored raw, as is an empty file.
    if (size > 0 && engine::DeflateBuffer(bytes, size, out, &packedSize) == engine::kZlibOk &&
        packedSize < size)
      writer.AddCompactedEntry(e.pckName, storedName, out, size, packedSize);
    else
      writer.AddCompactedEntry(e.pckName, storedName, bytes, size, size);
  }
}

// The new pair written into the stage, then both packages closed; the entries it holds.
std::vector<CompactedEntry> WriteCompactedStage(const std::vector<SourceEntry>& sources,
                                                ScopedPackage& staged, const CompactionStage& stage,
                                                const std::string& prefix) {
  MFilePackage& old = *staged.package;
  SourcesByKey byKey;
  byKey.reserve(sources.size());
  // emplace keeps the first source for a key.
  for (const SourceEntry& e : sources) byKey.emplace(MakeEntryKey(e.pckName), &e);

  // On a failure the stage is dropped unwritten (its files go with the stage folder).
  std::unique_ptr<MFilePackage> stagePackage = std::make_unique<MFilePackage>();
  const std::string narrowStage = AnsiPackPath(stage.pck());
  if (!stagePackage->Open(narrowStage.c_str(), prefix.c_str(), MFilePackage::kCreateNew, false))
    RaiseToolError("Cannot create the compacted stage");
  // Entries go in two passes, the old index's live rows first and then the changed sources;
  // Reserve sizes for both.
  CompactionWriter writer(*stagePackage, prefix);
  writer.Reserve(sources.size() + static_cast<std::size_t>(old.GetFileCount()));
  CopyLiveEntries(old, prefix, byKey, writer);
  AddChangedEntries(sources, prefix, writer);

  // The stage is closed first, so its index is written before the old package is closed.
  bool stageClosed = static_cast<engine::MFilePackBase&>(*stagePackage).Close();
  if (!stageClosed) RaiseToolError("Morvessa failed to close/write the package index");
  if (!staged.Close()) RaiseToolError("Morvessa failed to close/write the package index");
  return writer.entries();
}

// Prove, first: every stored blob of the new pair, by SHA-256.
void ProveStoredBlobs(const CompactionStage& stage, const std::string& prefix,
                      const std::vector<CompactedEntry>& written) {
  ReadOnlyPackageAccess access = AcquireReadOnlyAccess(stage.pck());
  ScopedPackGame holder;
  std::string narrow = AnsiPackPath(stage.pck());
  holder.opened = true;
  if (!holder.game.Open(narrow.c_str(), prefix.c_str(), 0, false))
    RaiseToolError("Cannot reopen compacted package for verification");
  // One written entry per row: a count that differs means the index lost or gained rows.
  if (static_cast<std::size_t>(holder.game.GetFileCount()) != written.size())
    RaiseToolError("Compacted index entry count differs");
  PrintPackProgress("packverify", 0, written.size());
  ByteBuffer stored;
  for (std::size_t k = 0; k < written.size(); ++k) {
    PrintPackProgress("packverify", k, written.size());
    const CompactedEntry& c = written[k];
    // Each entry is looked up again by name, so a row stored under a wrong name fails here.
    const engine::MFilePackGame::FILEENTRY* e = holder.game.GetFileEntry(c.pckName.c_str());
    if (!e || e->entryLength != c.entryLength || e->compressedLength != c.compressedLength)
      RaiseToolError("Compacted entry metadata differs");
    std::uint8_t* bytes = stored.Reserve(c.compressedLength);
    if (c.compressedLength > 0) {
      std::uint32_t got = c.compressedLength;
      if (!holder.game.ReadCompressedFile(e, bytes, &got) || got != c.compressedLength)
        RaiseToolError("Cannot read compacted entry payload");
    }
    // The hash covers the stored bytes, the same bytes that were hashed when written.
    Sha256Digest digest =
        Sha256Of(std::string_view(reinterpret_cast<const char*>(bytes), c.compressedLength));
    if (!DigestEqual(digest, c.storedDigest)) RaiseToolError("Compacted entry SHA-256 differs");
  }
  holder.opened = false;
  if (!static_cast<engine::MFilePackBase&>(holder.game).Close())
    RaiseToolError("Morvessa failed to close/write the package index");
}

// Swap in: only now the staged pair is replaced, the .pck first, then its .pkx (or the old
// .pkx goes).
void SwapInCompactedPair(const ToolOptions& options, const CompactionStage& stage) {
  // Whether the stage produced a .pkx is read before any move.
  const bool newPkx = PathExists(stage.pkx());
  const std::wstring companion = CompanionPath(options.pack);
  // The .pck moves first; if a later step raises, the pack already holds the new .pck.
  if (!MoveReplacing(stage.pck(), options.pack))
    RaiseToolError("Cannot replace staged PCK with verified compacted PCK");
  if (newPkx) {
    if (!MoveReplacing(stage.pkx(), companion))
      RaiseToolError("Cannot replace staged PKX with verified compacted PKX");
  } else if (PathExists(companion) && !DeleteFileW(Win32Form(companion).c_str())) {
    RaiseToolError("Cannot remove the obsolete staged PKX after compaction");
  }
}

}  // namespace

// The space check runs before the stage folder exists. The stage lives to the end, so its
// destructor clears the stage files after any raise below.
void CompactPackage(const ToolOptions& options, const std::vector<SourceEntry>& sources,
                    ScopedPackage& staged) {
  CheckCompactionSpace(options, sources, *staged.package);
  CompactionStage stage(options.pack);
  const std::string prefix = NarrowPrefix(options);
  const std::vector<CompactedEntry> written = WriteCompactedStage(sources, staged, stage, prefix);
  ProveStoredBlobs(stage, prefix, written);
  // Prove, second: the content of every source file.
  {
    // A copy of the options pointing at the staged .pck lets VerifyPackage check every source
    // against the new pair before it replaces the pack.
    ToolOptions stageOptions = options;
    stageOptions.pack = stage.pck();
    VerifyPackage(stageOptions, sources);
  }
  SwapInCompactedPair(options, stage);
}

}  // namespace lumvik::pcktool
