// The package tool's operations on a PCK/PKX pair: apply a folder of files (in place, or by
// compaction), verify a pair against a folder, extract one entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/handles.h"
#include "pcktool/engine/pack_game.h"
#include "pcktool/engine/package.h"
#include "pcktool/options.h"
#include "pcktool/source.h"

namespace lumvik::pcktool {

// What an apply reckons with before it writes: one index record at most, plus slack, per entry;
// room for the pair's header and tail; and the logical size a pair's data and index must stay
// below (the pair's 32-bit offsets, less the tail).
inline constexpr std::uint64_t kIndexAllowance = 308;
inline constexpr std::uint64_t kPairAllowance = 1024;
inline constexpr std::uint64_t kFitLimit = 0xFFFFFE00;

// Read handles on the pair that let nobody write it while it is verified or extracted.
struct ReadOnlyPackageAccess {
  UniqueFile pck;
  UniqueFile pkx;
  ReadOnlyPackageAccess() = default;
  ReadOnlyPackageAccess(ReadOnlyPackageAccess&&) = default;
  ~ReadOnlyPackageAccess() { Close(); }
  void Close() {
    pkx.reset();
    pck.reset();
  }
};
ReadOnlyPackageAccess AcquireReadOnlyAccess(const std::wstring& pack);

// The read-write package of an operation: closed (index written when changed) when it goes away
// still open. An operation that closes it itself clears `opened` first.
struct ScopedPackage {
  std::unique_ptr<engine::MFilePackage> package = std::make_unique<engine::MFilePackage>();
  bool opened = false;
  ScopedPackage() = default;
  ScopedPackage(const ScopedPackage&) = delete;
  ScopedPackage& operator=(const ScopedPackage&) = delete;
  ~ScopedPackage();
  // Closes through the base class's Close; false when the index could not be written.
  bool Close();
};

struct ScopedPackGame {
  engine::MFilePackGame game;
  bool opened = false;
  ~ScopedPackGame() {
    if (opened) static_cast<engine::MFilePackBase&>(game).Close();
  }
};

// The prefix in code page 936 (1 to 258 bytes), else "Invalid CP936 prefix".
std::string NarrowPrefix(const ToolOptions& options);
// Opens the pair read-only with the game reader (messages of verify and extract).
void OpenPackGame(const ToolOptions& options, ScopedPackGame& holder);

// The entry's content into the buffer; raises when it is missing, too large or unreadable.
std::uint8_t* ReadPackEntry(engine::MFilePackGame& game, const std::string& name,
                            ByteBuffer& buffer, std::uint32_t* length);

void ApplyPackage(const ToolOptions& options, std::vector<SourceEntry>& sources);
std::uint64_t VerifyPackage(const ToolOptions& options, const std::vector<SourceEntry>& sources);
void ExtractEntry(const ToolOptions& options);
void WriteFileAtomically(const std::wstring& target, const std::uint8_t* bytes,
                         std::uint64_t length);

}  // namespace lumvik::pcktool
