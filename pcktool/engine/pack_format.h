// The PCK/PKX package format: constants, the on-disk records with their byte-exact encoders,
// entry-name normalisation, the entry scrambler and the package algorithm values.
//
// A pair is one logical byte space: bytes below kPackSplitBoundary live in the .pck, the rest in
// the .pkx. Layout (L = logical size): an optional 12-byte SizeHeader at 0, entry data, the index
// (IndexRecords back to back) at the header's indexOffset, and the 280-byte PackTail at L - 280.
// All integers are little-endian u32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumvik::engine {

inline constexpr std::uint32_t kPackSplitBoundary = 0x7FFFFF00;
inline constexpr std::uint32_t kSizeTag1 = 0x4DCA23EF;
inline constexpr std::uint32_t kSizeTag2 = 0x56A089B7;
inline constexpr std::uint32_t kFormatVersion = 0x20002;
inline constexpr std::uint32_t kFormatVersionOld = 0x20001;
inline constexpr std::uint32_t kEncryptFlag = 0x80000000;

inline constexpr std::size_t kSizeHeaderBytes = 12;
inline constexpr std::size_t kPackHeaderBytes = 272;
inline constexpr std::size_t kPackTailBytes = 280;
inline constexpr std::size_t kFileEntryBytes = 276;
inline constexpr std::size_t kIndexRecordHeadBytes = 8;
inline constexpr std::size_t kMaxIndexRecordBytes = kIndexRecordHeadBytes + kFileEntryBytes;
inline constexpr std::size_t kEntryNameField = 260;
inline constexpr std::size_t kMaxEntryName = 259;
inline constexpr std::size_t kDescriptionBytes = 252;
// The largest logical size whose offsets still fit the format's u32 fields.
inline constexpr std::uint64_t kMaxLogicalSize = 0xFFFFFFFF;

// The text every package description must contain, and the banner writers store.
inline constexpr char kPackTitleText[] = "essa File Package";
inline constexpr char kPackBanner[] =
    "Morvessa File Package, Copyright (C) Lumvik Engine Team. All Rights Reserved. ";
static_assert(sizeof(kPackBanner) - 1 == 78);

struct SizeHeader {
  std::uint32_t sizeTag1;
  std::uint32_t logicalSize;
  std::uint32_t sizeTag2;
};

struct PackHeader {
  std::uint32_t guard1;
  std::uint32_t formatVersion;
  std::uint32_t indexOffset;
  std::uint32_t packFlags;
  char description[kDescriptionBytes];
  std::uint32_t guard2;
};
static_assert(sizeof(PackHeader) == kPackHeaderBytes);

// MFilePackage::FILEENTRY: one entry as the index stores it.
struct PackFileEntry {
  char entryName[kEntryNameField];
  std::uint32_t entryOffset;
  std::uint32_t entryLength;
  std::uint32_t compressedLength;
  std::uint32_t reserved;
};
static_assert(sizeof(PackFileEntry) == kFileEntryBytes);

// ---- byte-exact encoders ----

void PutU32(std::uint8_t* out, std::uint32_t v);
std::uint32_t GetU32(const std::uint8_t* in);

void EncodeSizeHeader(const SizeHeader& h, std::uint8_t out[kSizeHeaderBytes]);
SizeHeader DecodeSizeHeader(const std::uint8_t in[kSizeHeaderBytes]);
// Both tags hold their values.
bool IsSizeHeader(const SizeHeader& h);

void EncodePackHeader(const PackHeader& h, std::uint8_t out[kPackHeaderBytes]);
PackHeader DecodePackHeader(const std::uint8_t in[kPackHeaderBytes]);
// Header, entry count and the tail's copy of the version.
void EncodePackTail(const PackHeader& h, std::uint32_t entryCount, std::uint32_t formatVersion,
                    std::uint8_t out[kPackTailBytes]);

void EncodeFileEntry(const PackFileEntry& e, std::uint8_t out[kFileEntryBytes]);
PackFileEntry DecodeFileEntry(const std::uint8_t in[kFileEntryBytes]);

// A header as the writer creates it: current GuardBytes, version 0x20002, the banner.
PackHeader NewPackHeader(std::uint32_t dataEnd, bool encrypt);
// The description contains the package title text.
bool HasPackTitle(const PackHeader& h);
void SetBanner(PackHeader* h);

// The record data of an entry as writers store it: the FILEENTRY compressed at level 1 when that
// is shorter than 276 bytes, else the raw 276 bytes. Returns the data length (<= 276).
std::uint32_t EncodeIndexRecordData(const PackFileEntry& e, std::uint8_t out[kFileEntryBytes]);
// maskedLength and checkWord of a record of n data bytes, under the current algorithm values.
void EncodeIndexRecordHead(std::uint32_t n, std::uint8_t out[kIndexRecordHeadBytes]);
// The full record (head + data); returns its size (8 + data length). The size an entry's record
// takes in the index is therefore known before it is written.
std::uint32_t EncodeIndexRecord(const PackFileEntry& e, std::uint8_t out[kMaxIndexRecordBytes]);
std::uint32_t IndexRecordSize(const PackFileEntry& e);

// ---- names ----

inline char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// In place: "/" becomes "\", runs of "\" become one, one leading ".\" goes, trailing blanks go.
void NormalizeEntryName(char* name);
// Bytes compared with A-Z folded; a negative, zero or positive result like strcmp.
int CompareFolded(const char* a, const char* b);
bool EqualFolded(const char* a, const char* b);
// The CRC-32 (zlib's) of the name with A-Z folded; 0 means "no id" (the empty name has none).
std::uint32_t MakeFileId(const char* name);

// ---- algorithm values and scrambling ----

struct PackAlgorithmValues {
  std::uint32_t guard1;
  std::uint32_t guard2;
  std::uint32_t indexMask;
  std::uint32_t checkMask;
};
PackAlgorithmValues PackAlgorithmFor(std::int32_t number);
// The values in force (those of number 0 until SetPackAlgorithm changes them).
const PackAlgorithmValues& CurrentPackAlgorithm();
void SetCurrentPackAlgorithm(std::int32_t number);
// The algorithm number the package tool is built with.
std::int32_t BuiltInPackAlgorithm();

// Scrambles the stored bytes of one entry in place (4-byte groups; a short tail stays as is).
void ScrambleBytes(std::uint8_t* bytes, std::uint32_t length);
void UnscrambleBytes(std::uint8_t* bytes, std::uint32_t length);

}  // namespace lumvik::engine
