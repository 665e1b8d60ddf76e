/*
 * Builds package pairs for tests and gives them raw file helpers built on Win32 handles. LayOut
 * turns a PairRecipe into pieces at logical offsets: stored entries, the index records, the tail,
 * then the size header at offset 0 and any garbage. ForgePair sends the pieces through
 * WriteCoalesced into a SplitPairWriter, which routes each byte to the .pck or the .pkx by the
 * split boundary and finally sets both physical sizes. Other helpers read files or logical ranges
 * back, capture the engine log, and search for two names with the same file id.
 */
#include "pcktool/engine/testing/forge.h"

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/pack_format.h"

namespace lumvik::engine::testing {
namespace {

// Every build failure throws, so a broken set-up aborts the test with a "forge: " message and
// never gives it a half-made pair.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("forge: " + what); }

// Owns one handle opened with CREATE_ALWAYS, so an existing file is cut to zero bytes. Other
// handles may read the file while this one is open.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path) {
    h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) Fail("cannot create " + path);
  }
  ~FileWriter() { CloseHandle(h_); }
  // Seeks to an absolute offset and then writes. A failed seek, a failed write or a write shorter
  // than length throws.
  void WriteAt(std::uint64_t offset, const char* data, std::size_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD put = 0;
    if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) ||
        !WriteFile(h_, data, static_cast<DWORD>(length), &put, nullptr) || put != length)
      Fail("short write");
  }
  // Moves the file pointer and sets the end there. This grows the file without writing the gap, or
  // cuts it.
  void SetSize(std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h_)) Fail("cannot size");
  }

 private:
  HANDLE h_;
};

// Uses a buffer of compressBound bytes so level-1 compress2 always has room, then shrinks it to
// the n bytes produced.
std::string Compress(const std::string& content) {
  uLongf n = compressBound(static_cast<uLong>(content.size()));
  std::string out(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                1) != Z_OK)
    Fail("compress2");
  out.resize(n);
  return out;
}

// Four bytes in the order PutU32 lays them out, ready to be concatenated into a record.
std::string U32(std::uint32_t v) {
  std::uint8_t b[4];
  PutU32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

}  // namespace

ForgeEntry Entry(std::string name, std::string content, bool compress) {
  ForgeEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.compress = compress;
  return e;
}

// Replaces everything from the last '.' on, so "dir/a.pck" gives "dir/a.pkx". With no '.' at all,
// ".pkx" is appended to the whole path.
std::string PkxPathOf(const std::string& pckPath) {
  return pckPath.substr(0, pckPath.rfind('.')) + ".pkx";
}

namespace {

// Bytes of the logical pair (both files as one run of offsets) at an offset.
struct Piece {
  // Logical offset, counted across both files.
  std::uint64_t offset;
  std::string bytes;
};

// The entry's index record: its length word, the check word and the record data.
std::string IndexRecordOf(const ForgeEntry& e, std::uint32_t offset, std::uint32_t storedLength,
                          const PackAlgorithmValues& values) {
  // The entry starts zero-filled, so a name copied with at most kEntryNameField - 1 bytes always
  // keeps a NUL. The unterminated form instead pads the name with 'x' to fill the whole field.
  PackFileEntry fe{};
  if (e.unterminatedName) {
    std::string filled = e.name;
    filled.resize(kEntryNameField, 'x');
    std::memcpy(fe.entryName, filled.data(), kEntryNameField);
  } else {
    std::memcpy(fe.entryName, e.name.data(), std::min(e.name.size(), kEntryNameField - 1));
  }
  // Each optional override replaces the value the layout would record, so a record can point or
  // size wrongly on purpose.
  fe.entryOffset = e.offset.value_or(offset);
  fe.entryLength = e.entryLength.value_or(static_cast<std::uint32_t>(e.content.size()));
  fe.compressedLength = e.compressedLength.value_or(storedLength);
  std::string data;
  // There are three forms of record data: custom bytes as given, the full kFileEntryBytes
  // encoding, or whatever EncodeIndexRecordData returns (n bytes).
  if (e.record == ForgeEntry::Record::kCustom) {
    data = e.customData;
  } else if (e.record == ForgeEntry::Record::kRaw) {
    data.resize(kFileEntryBytes);
    EncodeFileEntry(fe, reinterpret_cast<std::uint8_t*>(data.data()));
  } else {
    std::uint8_t buffer[kFileEntryBytes];
    std::uint32_t n = EncodeIndexRecordData(fe, buffer);
    data.assign(reinterpret_cast<char*>(buffer), n);
  }
  // The length word is the claimed length XOR indexMask, and the check word is that masked value
  // XOR checkMask. badCheckWord flips bit 0 of the check word, so the two words no longer agree.
  std::uint32_t masked =
      e.recordLength.value_or(static_cast<std::uint32_t>(data.size())) ^ values.indexMask;
  return U32(masked) + U32(masked ^ values.checkMask ^ (e.badCheckWord ? 1u : 0u)) + data;
}

// The tail with the header it carries, pointing at the index unless the recipe says otherwise.
std::string PackTailOf(const PairRecipe& recipe, std::uint32_t indexPosition,
                       const PackAlgorithmValues& values) {
  PackHeader h = NewPackHeader(0, recipe.encrypt);
  h.formatVersion = recipe.headerVersion;
  // The index position is stored XOR indexMask, like the record length words.
  h.indexOffset = recipe.indexPosition.value_or(indexPosition) ^ values.indexMask;
  if (recipe.dropTitle) {
    std::memset(h.description, 0, sizeof h.description);
    std::strcpy(h.description, "Some other package format");
  }
  // Flipping bit 8 of guard2 changes the header in that one field only.
  if (recipe.badGuard) h.guard2 ^= 0x100;
  std::string tail(kPackTailBytes, '\0');
  EncodePackTail(h, recipe.entryCount.value_or(static_cast<std::uint32_t>(recipe.entries.size())),
                 recipe.tailVersion, reinterpret_cast<std::uint8_t*>(tail.data()));
  return tail;
}

std::string SizeHeaderOf(const PairRecipe& recipe, std::uint64_t logicalSize) {
  // With oneTagWrong the second tag is 0 while the first stays kSizeTag1.
  SizeHeader sh{kSizeTag1, recipe.logicalSize.value_or(static_cast<std::uint32_t>(logicalSize)),
                recipe.oneTagWrong ? 0u : kSizeTag2};
  std::string head(kSizeHeaderBytes, '\0');
  EncodeSizeHeader(sh, reinterpret_cast<std::uint8_t*>(head.data()));
  return head;
}

// Lays the recipe out as pieces in the order they are written: entries, index, tail, size header,
// bytes past the end.
std::vector<Piece> LayOut(const PairRecipe& recipe, ForgedPair& out) {
  // Offsets run as one logical sequence, and the split into files happens only when writing.
  std::vector<Piece> pieces;
  const PackAlgorithmValues& values = CurrentPackAlgorithm();
  // Entries start after the size header, if there is one, plus gapBeforeData. No piece covers that
  // gap, so it is never written.
  std::uint64_t pos = (recipe.sizeHeader ? kSizeHeaderBytes : 0) + recipe.gapBeforeData;
  std::vector<std::string> stored;
  // Entries lie back to back in recipe order, and each one's start is kept in out.offsets for the
  // index and for the test.
  for (const ForgeEntry& e : recipe.entries) {
    stored.push_back(e.compress ? Compress(e.content) : e.content);
    out.offsets.push_back(static_cast<std::uint32_t>(pos));
    pieces.push_back({pos, stored.back()});
    pos += stored.back().size();
  }
  // The index follows the last entry directly, and the tail follows the index. out.logicalSize is
  // the end of the tail, whatever the recipe claims.
  out.indexPosition = static_cast<std::uint32_t>(pos);
  std::string index;
  for (std::size_t i = 0; i < recipe.entries.size(); ++i) {
    index += IndexRecordOf(recipe.entries[i], out.offsets[i],
                           static_cast<std::uint32_t>(stored[i].size()), values);
  }
  pieces.push_back({pos, index});
  pos += index.size();
  pieces.push_back({pos, PackTailOf(recipe, out.indexPosition, values)});
  pos += kPackTailBytes;
  out.logicalSize = pos;
  // The size header lies at offset 0 but is made last, because it records pos, which is known only
  // now.
  if (recipe.sizeHeader) pieces.push_back({0, SizeHeaderOf(recipe, pos)});
  // Garbage past the logical end is filled with 0xEE bytes.
  if (recipe.bytesPastEnd) pieces.push_back({pos, std::string(recipe.bytesPastEnd, '\xEE')});
  return pieces;
}

// Writes logical bytes into the .pck below the split and the .pkx above it; the .pkx is made
// when the first byte goes there, or at once when asked (the pair's physical end lies past the
// split, or the recipe wants an empty one).
class SplitPairWriter {
 public:
  // The .pck is always created. The .pkx is created here only when pkxNow is set.
  SplitPairWriter(const std::string& pckPath, bool pkxNow)
      : pkxPath_(PkxPathOf(pckPath)), pck_(pckPath) {
    if (pkxNow) pkx_ = std::make_unique<FileWriter>(pkxPath_);
  }

  // Splits a piece at the boundary. For a piece of 5 bytes at kSplit - 3, the first 3 bytes go to
  // the .pck at kSplit - 3 and the last 2 go to the .pkx at offset 0.
  void Write(const Piece& piece) {
    std::uint64_t at = piece.offset;
    std::size_t done = 0;
    while (done < piece.bytes.size()) {
      std::size_t part = piece.bytes.size() - done;
      if (at < kSplit) {
        part = static_cast<std::size_t>(std::min<std::uint64_t>(part, kSplit - at));
        pck_.WriteAt(at, piece.bytes.data() + done, part);
      } else {
        // The .pkx is created the first time a byte lands past the split.
        if (!pkx_) pkx_ = std::make_unique<FileWriter>(pkxPath_);
        pkx_->WriteAt(at - kSplit, piece.bytes.data() + done, part);
      }
      done += part;
      at += part;
    }
  }

  // The .pck gets at most kSplit bytes and the .pkx the rest. For an end of kSplit + 7 that is
  // kSplit and 7. A .pkx is sized only if it exists.
  void SetPhysicalEnd(std::uint64_t physicalEnd) {
    pck_.SetSize(std::min(physicalEnd, kSplit));
    if (pkx_) pkx_->SetSize(physicalEnd > kSplit ? physicalEnd - kSplit : 0);
  }

 private:
  static constexpr std::uint64_t kSplit = kPackSplitBoundary;
  std::string pkxPath_;
  FileWriter pck_;
  std::unique_ptr<FileWriter> pkx_;
};

// Neighbouring pieces go out as one write: a pair of many entries is quick to make.
void WriteCoalesced(std::vector<Piece>& pieces, SplitPairWriter& writer) {
  // Pieces are moved out of the vector. A piece that starts exactly where the pending run ends is
  // appended to it; any other piece flushes the run. Entries, index and tail are contiguous, so
  // they go out as one write, and the size header at 0 starts a new one.
  Piece pending{0, {}};
  for (Piece& piece : pieces) {
    if (!pending.bytes.empty() && piece.offset == pending.offset + pending.bytes.size()) {
      pending.bytes += piece.bytes;
      continue;
    }
    if (!pending.bytes.empty()) writer.Write(pending);
    pending = std::move(piece);
  }
  if (!pending.bytes.empty()) writer.Write(pending);
}

}  // namespace

ForgedPair ForgePair(const std::string& pckPath, const PairRecipe& recipe) {
  ForgedPair out{};
  std::vector<Piece> pieces = LayOut(recipe, out);
  // The physical end is the logical end plus the garbage, minus the bytes the recipe cuts.
  std::uint64_t physicalEnd = out.logicalSize + recipe.bytesPastEnd - recipe.cutPhysical;
  DeleteFileA(PkxPathOf(pckPath).c_str());  // a .pkx of an earlier pair must not outlive it
  // The .pkx is made at once when the physical end lies past the split, or when the recipe asks
  // for an empty one.
  SplitPairWriter writer(pckPath, physicalEnd > kPackSplitBoundary || recipe.writePkxWhenEmpty);
  WriteCoalesced(pieces, writer);
  // Sizing comes after all writes, so cutPhysical removes bytes that were already written.
  writer.SetPhysicalEnd(physicalEnd);
  return out;
}

// A missing file gives an empty string. Otherwise one ReadFile reads the file, and the string is
// resized to the bytes actually got.
std::string ReadWholeFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  std::string out(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!out.empty()) ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  CloseHandle(h);
  out.resize(got);
  return out;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  FileWriter f(path);
  f.WriteAt(0, bytes.data(), bytes.size());
}

void MakeSparseFile(const std::string& path, std::uint64_t size, const std::string& tail) {
  FileWriter f(path);
  f.SetSize(size);
  if (!tail.empty()) f.WriteAt(size - tail.size(), tail.data(), tail.size());
}

std::int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The size is built from the high and low 32-bit halves.
  return static_cast<std::int64_t>(std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Each run opens the file it falls in. Runs in the .pck stop at the split, so offset kSplit - 5
// with length 10 reads 5 bytes from the .pck and 5 from the .pkx at offset 0. A missing file or a
// short read ends the result early.
std::string ReadLogical(const std::string& pckPath, std::uint64_t offset, std::uint32_t length) {
  std::string out;
  const std::uint64_t split = kPackSplitBoundary;
  while (out.size() < length) {
    std::uint64_t at = offset + out.size();
    bool inPck = at < split;
    std::string path = inPck ? pckPath : PkxPathOf(pckPath);
    std::uint64_t fileAt = inPck ? at : at - split;
    std::size_t want = length - out.size();
    if (inPck) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, split - at));
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) break;
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(fileAt);
    SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
    std::string part(want, '\0');
    DWORD got = 0;
    ReadFile(h, part.data(), static_cast<DWORD>(want), &got, nullptr);
    CloseHandle(h);
    out.append(part.data(), got);
    if (got < want) break;
  }
  return out;
}

// The log object goes to AttachEngineLog, and the destructor detaches it with RemoveEngineLog.
// Text rereads the file each time it is called.
LogCapture::LogCapture(const ScratchFolder& folder) : path_(folder / "engine.log") {
  auto* log = new MEngineLog();
  if (!log->Open(path_.c_str())) Fail("cannot open the engine log");
  AttachEngineLog(log);
}

LogCapture::~LogCapture() { RemoveEngineLog(); }

std::string LogCapture::Text() const { return ReadWholeFile(path_); }

std::pair<std::string, std::string> CollidingNames() {
  // Numbered names differ in too few bits for the (linear) CRC to ever meet; random letters do,
  // and 400,000 of them share an id about 18 times over.
  constexpr std::uint32_t kNames = 400000;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Each name is "c", then 10 characters chosen by the high bits of successive steps of x seeded
  // from i, then ".dat". The same i always gives the same name.
  auto nameOf = [](std::uint32_t i) {
    std::string name = "c";
    std::uint32_t x = i * 2654435761u + 12345;
    for (int k = 0; k < 10; ++k) {
      x = x * 1664525u + 1013904223u;
      name += kLetters[(x >> 16) % 36];
    }
    return name + ".dat";
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
  ids.reserve(kNames);
  for (std::uint32_t i = 0; i < kNames; ++i) ids.emplace_back(MakeFileId(nameOf(i).c_str()), i);
  // Sorting the (id, index) pairs puts equal ids next to each other, so one pass over neighbours
  // finds a collision.
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 1; i < ids.size(); ++i) {
    std::string a = nameOf(ids[i - 1].second), b = nameOf(ids[i].second);
    // a != b skips two indices that happened to produce the same name.
    if (ids[i].first == ids[i - 1].first && a != b) return {a, b};
  }
  Fail("no colliding names found");
}

}  // namespace lumvik::engine::testing
