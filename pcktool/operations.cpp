#include "pcktool/operations.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/durable_write.h"
#include "common/folders.h"
#include "common/test_hooks.h"
#include "common/text.h"
#include "pcktool/compact.h"
#include "pcktool/entry_work.h"
#include "pcktool/engine/pack_format.h"
#include "pcktool/output.h"
#include "pcktool/paths.h"
#include "pcktool/tool_error.h"
#include "pcktool/work_ahead.h"

namespace lumvik::pcktool {
namespace {

using engine::MFilePackage;


template <class Result>
using EntryWork = WorkAhead<Result, EntryWorkContext>;

std::string AlgorithmText() { return std::to_string(engine::BuiltInPackAlgorithm()); }

// Whether the package holds an entry of this name with exactly these bytes.
bool MatchesExistingEntry(MFilePackage& package, const SourceEntry& entry,
                          const std::uint8_t* bytes, bool* exists, ByteBuffer& scratch) {
  MFilePackage::FILEENTRY found;
  *exists = package.GetFileEntry(entry.pckName.c_str(), &found);
  if (!*exists || found.entryLength != entry.fileSize) return false;
  if (found.entryLength == 0) return true;
  std::uint32_t length = found.entryLength;
  std::uint8_t* existing = scratch.Reserve(length);
  if (!package.ReadFile(found, existing, &length) || length != found.entryLength)
    RaiseToolError("Cannot read existing entry before replacement: " + entry.pckName);
  return std::memcmp(existing, bytes, length) == 0;
}

void CreateDirectories(const std::wstring& folder) {
  if (Error e = CreateFolderChain(WideToUtf8(folder)))
    RaiseFileSystemError("create_directories", folder, e.SystemCode());
}

// A pair that --create made and that the failed operation leaves behind is removed again, so a
// failed create leaves nothing.
void RemoveCreatedPair(const std::wstring& pack) {
  DeleteFileW(Win32Form(CompanionPath(pack)).c_str());
  DeleteFileW(Win32Form(pack).c_str());
}

}  // namespace

ReadOnlyPackageAccess AcquireReadOnlyAccess(const std::wstring& pack) {
  ReadOnlyPackageAccess access;
  access.pck = OpenReadHandle(pack);
  std::wstring companion = CompanionPath(pack);
  if (PathExists(companion)) access.pkx = OpenReadHandle(companion);
  return access;
}

ScopedPackage::~ScopedPackage() {
  if (opened) static_cast<engine::MFilePackBase&>(*package).Close();
}

bool ScopedPackage::Close() {
  opened = false;
  return static_cast<engine::MFilePackBase&>(*package).Close();
}

std::string NarrowPrefix(const ToolOptions& options) {
  std::string prefix = ToCodePage(options.prefix, kEntryCodePage);
  if (prefix.empty() || prefix.size() > kMaxEntryNameBytes) RaiseToolError("Invalid CP936 prefix");
  return prefix;
}

void OpenPackGame(const ToolOptions& options, ScopedPackGame& holder) {
  std::string narrow = AnsiPackPath(options.pack);
  std::string prefix = NarrowPrefix(options);
  holder.opened = true;  // a failed open leaves tables that Close releases
  if (!holder.game.Open(narrow.c_str(), prefix.c_str(), 0, false))
    RaiseToolError("Cannot open package with algorithm " + AlgorithmText());
}

std::uint8_t* ReadPackEntry(engine::MFilePackGame& game, const std::string& name,
                            ByteBuffer& buffer, std::uint32_t* length) {
  const engine::MFilePackGame::FILEENTRY* e = game.GetFileEntry(name.c_str());
  if (!e) RaiseToolError("Entry not found: " + name);
  if (e->entryLength > kMaxEntryBytes) RaiseToolError("Entry exceeds the 512 MiB safety limit");
  std::uint8_t* bytes = buffer.Reserve(e->entryLength);
  *length = e->entryLength;
  if (e->entryLength > 0) {
    std::uint32_t got = e->entryLength;
    if (!game.ReadFile(e, bytes, &got) || got != e->entryLength)
      RaiseToolError("Cannot decompress/read entry: " + name);
  }
  return bytes;
}

namespace {

// Whether the file exists with the read-only attribute.
bool IsReadOnlyFile(const std::wstring& path) {
  DWORD attributes = 0;
  return QueryAttributes(path, "exists", &attributes) && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The check pass: marks every source unchanged, replaced or added and counts them. The package
// is only read; sources are read and entries decoded ahead on worker threads.
std::uint64_t ClassifySources(MFilePackage& package, std::vector<SourceEntry>& sources,
                              ApplyResult& result) {
  const std::uint64_t n = sources.size();
  ByteBuffer sourceBytes, scratch;
  PrintPackProgress("packcheck", 0, n);
  std::uint64_t changedBytes = 0;
  std::optional<EntryWork<CheckOutcome>> ahead;
  if (const int threads = WorkAheadThreads(); threads > 0)
    ahead.emplace(
        n, threads, kWorkAheadBudget, [&](std::size_t k) { return sources[k].fileSize; },
        [&](std::size_t k, EntryWorkContext& c) { return CheckAhead(package, sources[k], c); });
  for (std::uint64_t k = 0; k < n; ++k) {
    PrintPackProgress("packcheck", k, n);
    SourceEntry& e = sources[k];
    bool exists = false, matches = false;
    if (CheckOutcome r = ahead ? ahead->Take(k) : CheckOutcome{}; r.ok) {
      exists = r.exists;
      matches = r.matches;
    } else {
      const std::uint8_t* bytes = ReadSourceFile(e, sourceBytes);
      matches = MatchesExistingEntry(package, e, bytes, &exists, scratch);
    }
    if (matches) {
      e.action = EntryAction::Unchanged;
      ++result.unchanged;
      continue;
    }
    e.action = exists ? EntryAction::Replace : EntryAction::Add;
    ++(exists ? result.replaced : result.added);
    changedBytes += e.fileSize;
  }
  return changedBytes;
}

// The write pass: changed sources read and compressed ahead; every write stays here, in entry
// order.
void WriteChangedEntries(MFilePackage& package, const std::vector<SourceEntry>& sources) {
  const std::uint64_t n = sources.size();
  PrintPackProgress("packapply", 0, n);
  std::vector<std::size_t> changed;
  for (std::size_t k = 0; k < sources.size(); ++k)
    if (sources[k].action != EntryAction::Unchanged) changed.push_back(k);
  BufferPool pool;
  ByteBuffer sourceBytes;
  std::optional<EntryWork<StoredForm>> ahead;
  if (const int threads = WorkAheadThreads(); threads > 0 && !changed.empty())
    ahead.emplace(
        changed.size(), threads, kWorkAheadBudget,
        [&](std::size_t j) { return sources[changed[j]].fileSize; },
        [&](std::size_t j, EntryWorkContext& c) { return StoreAhead(sources[changed[j]], c, pool); });
  std::size_t nextChanged = 0;
  for (std::uint64_t k = 1; k <= n; ++k) {
    const SourceEntry& e = sources[k - 1];
    if (e.action != EntryAction::Unchanged) {
      const bool add = e.action == EntryAction::Add;
      const char* name = e.pckName.c_str();
      bool ok;
      if (StoredForm f = ahead ? ahead->Take(nextChanged++) : StoredForm{}; f.ok) {
        ok = add ? package.AppendFileCompressed(name, f.bytes.data(), f.entryLength,
                                                f.storedLength)
                 : package.ReplaceFileCompressed(name, f.bytes.data(), f.entryLength,
                                                 f.storedLength);
        pool.Put(std::move(f.bytes));
      } else {
        const std::uint8_t* bytes = ReadSourceFile(e, sourceBytes);
        auto length = static_cast<std::uint32_t>(e.fileSize);
        ok = add ? package.AppendFile(name, bytes, length, length != 0)
                 : package.ReplaceFile(name, bytes, length, length != 0);
      }
      if (!ok) RaiseToolError("Morvessa failed to write entry: " + ToUtf8(e.relativeName));
    }
    PrintPackProgress("packapply", k, n);
  }
}

// The pair's own checks before it is opened for writing. The companion's read-only attribute
// matters only where the open itself writes it: a pair that already reaches the split.
void CheckApplyTarget(const ToolOptions& options) {
  const std::wstring& pack = options.pack;
  const std::wstring companion = CompanionPath(pack);
  DWORD packAttributes = 0;
  const bool packExists = QueryAttributes(pack, "exists", &packAttributes);
  if (options.create) {
    if (packExists || PathExists(companion))
      RaiseToolError("--create refuses to overwrite an existing PCK or PKX");
    return;
  }
  if (!packExists) RaiseToolError("Package does not exist; --create is required for a new package");
  if ((packAttributes & FILE_ATTRIBUTE_READONLY) ||
      (QueryFileSize(pack) >= engine::kPackSplitBoundary && IsReadOnlyFile(companion)))
    RaiseToolError("Package is read-only");
}

// The staged pair opened for writing (created with --create).
void OpenStagedPackage(const ToolOptions& options, ScopedPackage& staged) {
  const std::string narrow = AnsiPackPath(options.pack);
  const std::string prefix = NarrowPrefix(options);
  if (!staged.package->Open(narrow.c_str(), prefix.c_str(),
                            options.create ? MFilePackage::kCreateNew : MFilePackage::kOpenExisting,
                            false))
    RaiseToolError("Cannot open staged package with algorithm " + AlgorithmText());
  staged.opened = true;
}

// The changed sources written in place, or the pair compacted when asked or when they do not
// fit; closes the staged package. Whether it was compacted.
bool WriteChanges(const ToolOptions& options, const std::vector<SourceEntry>& sources,
                  ScopedPackage& staged, const ApplyResult& result, std::uint64_t changedBytes) {
  // A pair without a size header is read from its .pck alone, so it must stay within it.
  const std::uint64_t limit = staged.package->HasSizeHeader() ? kFitLimit
                                                              : engine::kPackSplitBoundary;
  const std::uint64_t need =
      (static_cast<std::uint64_t>(staged.package->GetFileCount()) + result.added) *
          kIndexAllowance +
      changedBytes + staged.package->GetDataEnd() + kPairAllowance;
  const bool fits = need < limit;
  const bool changes = result.added + result.replaced > 0;
  const bool compact = !options.create && (options.compact || (changes && !fits));

  // A read-only companion is refused only when this apply would write it: a compaction
  // replaces or removes it, and writes that may reach the split go into it.
  if (!options.create && IsReadOnlyFile(CompanionPath(options.pack)) &&
      (compact || (changes && need >= engine::kPackSplitBoundary)))
    RaiseToolError("Package is read-only");

  if (compact) {
    CompactPackage(options, sources, staged);
    return true;
  }
  if (changes && !fits)
    RaiseToolError("New package would exceed the PCK/PKX 32-bit logical offset limit");
  WriteChangedEntries(*staged.package, sources);
  if (!staged.Close()) RaiseToolError("Morvessa failed to close/write the package index");
  return false;
}

// A test build's apply may be held before its first write, so that suites end a tool at work
// however fast the machine is; without test hooks this is empty.
void HoldBeforeWriting() {
  const std::optional<std::wstring> hold = hooks::ReadText(hooks::Hook::kPackToolHold);
  if (!hold) return;
  while (GetFileAttributesW(hold->c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(10);
}

}  // namespace

void ApplyPackage(const ToolOptions& options, std::vector<SourceEntry>& sources) {
  CheckApplyTarget(options);
  ScopedPackage staged;
  OpenStagedPackage(options, staged);
  try {
    ApplyResult result;
    result.files = sources.size();
    const std::uint64_t changedBytes = ClassifySources(*staged.package, sources, result);
    HoldBeforeWriting();
    result.compacted = WriteChanges(options, sources, staged, result, changedBytes);
    result.verifiedBytes = VerifyPackage(options, sources);
    WriteResultLine(ApplyResultLine(result));
  } catch (...) {
    if (options.create) {
      // Nothing of a pair this run created is kept: drop it without writing an index.
      staged.opened = false;
      staged.package.reset();
      RemoveCreatedPair(options.pack);
    }
    throw;
  }
}

std::uint64_t VerifyPackage(const ToolOptions& options, const std::vector<SourceEntry>& sources) {
  ReadOnlyPackageAccess access = AcquireReadOnlyAccess(options.pack);
  ScopedPackGame holder;
  OpenPackGame(options, holder);
  const std::uint64_t n = sources.size();
  PrintPackProgress("packverify", 0, n);
  ByteBuffer sourceBytes, entryBytes;
  std::uint64_t total = 0, count = 0;
  {
    // Entries proved ahead; one that is not is checked again here, where it fails as it would.
    std::optional<EntryWork<VerifyOutcome>> ahead;
    if (const int threads = WorkAheadThreads(); threads > 0)
      ahead.emplace(
          n, threads, kWorkAheadBudget, [&](std::size_t k) { return sources[k].fileSize; },
          [&](std::size_t k, EntryWorkContext& c) {
            return VerifyAhead(holder.game, sources[k], c);
          });
    for (std::size_t k = 0; k < sources.size(); ++k) {
      const SourceEntry& e = sources[k];
      std::uint64_t length = e.fileSize;
      if (!(ahead && ahead->Take(k).ok)) {
        const std::uint8_t* source = ReadSourceFile(e, sourceBytes);
        std::uint32_t entryLength = 0;
        const std::uint8_t* entry = ReadPackEntry(holder.game, e.pckName, entryBytes, &entryLength);
        if (entryLength != e.fileSize || std::memcmp(source, entry, entryLength) != 0)
          RaiseToolError("Entry differs from source: " + ToUtf8(e.relativeName));
        length = entryLength;
      }
      total += length;
      PrintPackProgress("packverify", ++count, n);
    }
  }
  holder.opened = false;
  if (!static_cast<engine::MFilePackBase&>(holder.game).Close())
    RaiseToolError("Morvessa failed to close/write the package index");
  access.Close();
  return total;
}

void ExtractEntry(const ToolOptions& options) {
  const std::wstring output = CanonicalLocalPath(options.output);
  if (SamePathIgnoringCase(output, options.pack) ||
      SamePathIgnoringCase(output, CompanionPath(options.pack)))
    RaiseToolError("Extraction output cannot replace the package");
  const std::string name = MakePckEntryName(options.prefix, options.entry);
  // Held until the output is in place: no other name of the pair can be replaced by it.
  ReadOnlyPackageAccess access = AcquireReadOnlyAccess(options.pack);
  ByteBuffer bytes;
  std::uint32_t length = 0;
  {
    ScopedPackGame holder;
    OpenPackGame(options, holder);
    ReadPackEntry(holder.game, name, bytes, &length);
    holder.opened = false;
    if (!static_cast<engine::MFilePackBase&>(holder.game).Close())
      RaiseToolError("Morvessa failed to close/write the package index");
  }
  WriteFileAtomically(output, bytes.data(), length);
  access.Close();
  WriteResultLine(ExtractResultLine(length));
}

void WriteFileAtomically(const std::wstring& target, const std::uint8_t* bytes,
                         std::uint64_t length) {
  RejectReparsePoints(target, false);
  const std::wstring folder = ParentFolder(target);
  CreateDirectories(folder);
  RejectReparsePoints(folder, true);
  DWORD attributes = 0;
  if (QueryAttributes(target, "exists", &attributes) &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    RaiseToolError("Extraction target is not a regular file");
  wchar_t temporary[MAX_PATH + 1] = {};
  if (folder.size() > 240 || !GetTempFileNameW(folder.c_str(), L"lvp", 0, temporary))
    RaiseToolError("Cannot create extraction temporary file");
  UniqueFile file(CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DeleteFileW(temporary);
    RaiseToolError("Cannot write/commit extracted file");
  }
  // Pieces of at most 1 MiB, flush, close, write-through move; the temporary goes on failure.
  if (ReplaceDurably(std::move(file), WideToUtf8(temporary), WideToUtf8(target),
                     std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))))
    RaiseToolError("Cannot write/commit extracted file");
}

}  // namespace lumvik::pcktool
