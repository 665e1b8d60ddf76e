/*
 * Encodes and decodes the pack's on-disk records: the size header, the pack header and its tail,
 * and file entries, all as little-endian 32-bit words at fixed byte offsets. Index records deflate
 * each file entry when that makes it shorter, behind an 8-byte head that masks the record length.
 * The mask and guard values come from the process-wide g_values. It starts as algorithm 0 and is
 * replaced by SetCurrentPackAlgorithm, which must run before NewPackHeader or any index record
 * encoding if another algorithm is wanted. The file also normalises entry names, compares them
 * after FoldAscii, derives CRC-32 file ids and scrambles or unscrambles buffers word by word.
 */
#include "pcktool/engine/pack_format.h"

#include <array>
#include <cstring>

#include "pcktool/engine/zlib_buffers.h"

#include "pcktool/engine/pack_values.h"

namespace lumvik::engine {
namespace {

// The fixed algorithm number has its own constant set. Any other number gives values linear in the
// number, with unsigned 32-bit wraparound.
constexpr PackAlgorithmValues ValuesFor(std::int32_t number) {
  namespace v = pack_values;
  if (number == v::kFixedAlgorithm)
    return {v::kFixedGuard1, v::kFixedGuard2, v::kFixedIndexMask, v::kFixedCheckMask};
  auto n = static_cast<std::uint32_t>(number);
  return {n * v::kGuard1Multiplier + v::kGuard1Addend, n * v::kGuard2Multiplier + v::kGuard2Addend,
          n * v::kIndexMaskMultiplier + v::kIndexMaskAddend,
          n * v::kCheckMaskMultiplier + v::kCheckMaskAddend};
}

// constinit makes the values ready before any dynamic initialiser runs.
constinit PackAlgorithmValues g_values = ValuesFor(0);

// The standard reflected CRC-32 table (polynomial 0xEDB88320), built at compile time.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Big-endian reads and writes are used only by the scrambling. Record fields use the little-endian
// PutU32 and GetU32.
std::uint32_t ReadBe(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void WriteBe(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
// Swaps the 16-bit halves: 0x11223344 becomes 0x33441122.
std::uint32_t SwapHalves(std::uint32_t v) { return v << 16 | v >> 16; }

}  // namespace

// Little-endian: 0x11223344 is written as the bytes 44 33 22 11.
void PutU32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
         std::uint32_t{in[3]} << 24;
}

void EncodeSizeHeader(const SizeHeader& h, std::uint8_t out[kSizeHeaderBytes]) {
  PutU32(out, h.sizeTag1);
  PutU32(out + 4, h.logicalSize);
  PutU32(out + 8, h.sizeTag2);
}

SizeHeader DecodeSizeHeader(const std::uint8_t in[kSizeHeaderBytes]) {
  return {GetU32(in), GetU32(in + 4), GetU32(in + 8)};
}

// Only the two tags are checked. Any logical size is accepted.
bool IsSizeHeader(const SizeHeader& h) {
  return h.sizeTag1 == kSizeTag1 && h.sizeTag2 == kSizeTag2;
}

// Field offsets: the description starts at byte 16 and runs for kDescriptionBytes, and guard2 sits
// at byte 268.
void EncodePackHeader(const PackHeader& h, std::uint8_t out[kPackHeaderBytes]) {
  PutU32(out, h.guard1);
  PutU32(out + 4, h.formatVersion);
  PutU32(out + 8, h.indexOffset);
  PutU32(out + 12, h.packFlags);
  std::memcpy(out + 16, h.description, kDescriptionBytes);
  PutU32(out + 268, h.guard2);
}

PackHeader DecodePackHeader(const std::uint8_t in[kPackHeaderBytes]) {
  PackHeader h;
  h.guard1 = GetU32(in);
  h.formatVersion = GetU32(in + 4);
  h.indexOffset = GetU32(in + 8);
  h.packFlags = GetU32(in + 12);
  std::memcpy(h.description, in + 16, kDescriptionBytes);
  h.guard2 = GetU32(in + 268);
  return h;
}

// The tail is the header followed by an entry count at byte 272 and a version at byte 276. That
// version is passed separately from h.formatVersion.
void EncodePackTail(const PackHeader& h, std::uint32_t entryCount, std::uint32_t formatVersion,
                    std::uint8_t out[kPackTailBytes]) {
  EncodePackHeader(h, out);
  PutU32(out + 272, entryCount);
  PutU32(out + 276, formatVersion);
}

// The name field starts at byte 0; the offset, the two lengths and the reserved word follow at
// bytes 260 to 272.
void EncodeFileEntry(const PackFileEntry& e, std::uint8_t out[kFileEntryBytes]) {
  std::memcpy(out, e.entryName, kEntryNameField);
  PutU32(out + 260, e.entryOffset);
  PutU32(out + 264, e.entryLength);
  PutU32(out + 268, e.compressedLength);
  PutU32(out + 272, e.reserved);
}

PackFileEntry DecodeFileEntry(const std::uint8_t in[kFileEntryBytes]) {
  PackFileEntry e;
  std::memcpy(e.entryName, in, kEntryNameField);
  e.entryOffset = GetU32(in + 260);
  e.entryLength = GetU32(in + 264);
  e.compressedLength = GetU32(in + 268);
  e.reserved = GetU32(in + 272);
  return e;
}

void SetBanner(PackHeader* h) {
  // Zero-filling first leaves every byte after the banner as NUL. The - 1 drops the banner's
  // terminator.
  std::memset(h->description, 0, kDescriptionBytes);
  std::memcpy(h->description, kPackBanner, sizeof(kPackBanner) - 1);
}

// The guards come from the current algorithm values. The index begins at dataEnd, right after the
// entry data.
PackHeader NewPackHeader(std::uint32_t dataEnd, bool encrypt) {
  PackHeader h{};
  h.guard1 = g_values.guard1;
  h.guard2 = g_values.guard2;
  h.formatVersion = kFormatVersion;
  h.indexOffset = dataEnd;
  h.packFlags = encrypt ? kEncryptFlag : 0;
  SetBanner(&h);
  return h;
}

bool HasPackTitle(const PackHeader& h) {
  constexpr std::size_t n = sizeof(kPackTitleText) - 1;
  // The field need not be NUL-terminated: search its bytes, stopping at the first NUL as a
  // text search would.
  std::size_t len = strnlen(h.description, kDescriptionBytes);
  // i + n <= len keeps the comparison inside the text and finds nothing when the title is longer
  // than the text.
  for (std::size_t i = 0; i + n <= len; ++i)
    if (std::memcmp(h.description + i, kPackTitleText, n) == 0) return true;
  return false;
}

std::uint32_t EncodeIndexRecordData(const PackFileEntry& e, std::uint8_t out[kFileEntryBytes]) {
  std::uint8_t raw[kFileEntryBytes];
  EncodeFileEntry(e, raw);
  std::uint32_t n = kFileEntryBytes;
  // The compressed form is kept only when deflate returns 0 and the result is strictly shorter
  // than kFileEntryBytes. Otherwise the raw entry is stored, so the data length is below
  // kFileEntryBytes exactly when it is compressed.
  if (DeflateBuffer(raw, kFileEntryBytes, out, &n) == 0 && n < kFileEntryBytes) return n;
  std::memcpy(out, raw, kFileEntryBytes);
  return kFileEntryBytes;
}

void EncodeIndexRecordHead(std::uint32_t n, std::uint8_t out[kIndexRecordHeadBytes]) {
  // Both head words are masked: the second is the first XORed again with checkMask.
  std::uint32_t masked = n ^ g_values.indexMask;
  PutU32(out, masked);
  PutU32(out + 4, masked ^ g_values.checkMask);
}

std::uint32_t EncodeIndexRecord(const PackFileEntry& e, std::uint8_t out[kMaxIndexRecordBytes]) {
  // The data is written first because the head holds its length, which is known only after
  // deflating.
  std::uint32_t n = EncodeIndexRecordData(e, out + kIndexRecordHeadBytes);
  EncodeIndexRecordHead(n, out);
  return static_cast<std::uint32_t>(kIndexRecordHeadBytes) + n;
}

std::uint32_t IndexRecordSize(const PackFileEntry& e) {
  std::uint8_t data[kFileEntryBytes];
  // Deflates into a scratch buffer just to measure, at the same cost as encoding the record.
  return static_cast<std::uint32_t>(kIndexRecordHeadBytes) + EncodeIndexRecordData(e, data);
}

// Works in place and only shortens the name. For example, "./a//b " becomes ".\a\b " (slashes
// turned to backslashes and runs merged), then "a\b " (leading ".\" removed), then "a\b" (trailing
// spaces cut).
void NormalizeEntryName(char* name) {
  char* out = name;
  for (const char* in = name; *in; ++in) {
    char c = *in == '/' ? '\\' : *in;
    if (c == '\\' && out > name && out[-1] == '\\') continue;
    *out++ = c;
  }
  *out = '\0';
  if (name[0] == '.' && name[1] == '\\') std::memmove(name, name + 2, std::strlen(name + 2) + 1);
  std::size_t len = std::strlen(name);
  while (len > 0 && name[len - 1] == ' ') name[--len] = '\0';
}

int CompareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto ca = static_cast<unsigned char>(FoldAscii(*a));
    auto cb = static_cast<unsigned char>(FoldAscii(*b));
    // Bytes are compared unsigned after FoldAscii, and the result is always -1, 0 or 1.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

bool EqualFolded(const char* a, const char* b) { return CompareFolded(a, b) == 0; }

std::uint32_t MakeFileId(const char* name) {
  // Null and empty names both give id 0.
  if (!name || !*name) return 0;
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char* p = name; *p; ++p)
    c = kCrcTable[(c ^ static_cast<unsigned char>(FoldAscii(*p))) & 0xFF] ^ (c >> 8);
  return ~c;
}

PackAlgorithmValues PackAlgorithmFor(std::int32_t number) { return ValuesFor(number); }

const PackAlgorithmValues& CurrentPackAlgorithm() { return g_values; }

// Every later NewPackHeader and index record head uses the new values.
void SetCurrentPackAlgorithm(std::int32_t number) { g_values = ValuesFor(number); }

std::int32_t BuiltInPackAlgorithm() { return pack_values::kToolAlgorithm; }

void ScrambleBytes(std::uint8_t* bytes, std::uint32_t length) {
  // The key depends on the length, so the same bytes scramble differently in buffers of different
  // sizes. Only whole 4-byte words change: with length 10, bytes 8 and 9 are left as they are.
  std::uint32_t key = length + pack_values::kScrambleConstant;
  for (std::uint32_t i = 0; i + 4 <= length; i += 4)
    WriteBe(bytes + i, SwapHalves(ReadBe(bytes + i) ^ key));
}

void UnscrambleBytes(std::uint8_t* bytes, std::uint32_t length) {
  std::uint32_t key = length + pack_values::kScrambleConstant;
  for (std::uint32_t i = 0; i + 4 <= length; i += 4)
    WriteBe(bytes + i, SwapHalves(ReadBe(bytes + i)) ^ key);
}

}  // namespace lumvik::engine
