/*
 * Reads a PE image's headers through an ImageSource and answers questions about the image.
 * parseImage reads the DOS header, the PE signature and file header, the optional header and the
 * section table, in that order. Each read goes through readFull, so a short file fails instead of
 * yielding zeros. The result keeps the source, so rvaBytes can later map relative addresses to
 * file bytes through the section table, and importLibraries walks the import descriptors with it.
 * ParseDosHeader and ParsePeHead decode the same identifying fields from bytes a caller has
 * already read.
 */
#include "internal/game/pe.h"

#include <algorithm>
#include <cstring>

#include "common/format.h"
#include "common/text.h"

namespace lumvik::game {

namespace {

// One import descriptor is 20 bytes; its name RVA sits at byte 12, and an all-zero descriptor ends
// the table.
constexpr std::size_t kDescriptorSize = 20;
// 4,096 descriptors at most, the terminator included: the last one starts at 81,900.
constexpr std::uint64_t kLastDescriptorOffset = 81919;
// Longest name read, zero byte included: a name of 511 bytes passes, while 512 bytes with no zero
// among them fails.
constexpr std::size_t kNameReadLimit = 512;
constexpr std::uint32_t kMaxDirectories = 16;
constexpr std::size_t kSectionHeaderSize = 40;

// Little-endian readers; neither checks bounds, so the caller must make sure at+2 (le16) or at+4
// (le32) lies within b.
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

// Exactly n bytes at offset, or an error: a header cut short is a broken image.
Result<std::string> readFull(ImageSource& source, std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  // Source errors pass through unchanged, and a short but successful read becomes the end-of-file
  // error, so success always means exactly n bytes.
  if (Error e = source.ReadAt(offset, out.data(), n, &got)) return e;
  if (got < n) return Error::New("fim inesperado do arquivo");
  return out;
}

}  // namespace

Error MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  // An offset at or past the end is no error, just zero bytes read; readFull turns that into its
  // end-of-file error.
  if (offset >= bytes_.size()) return Error();
  *got = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, *got);
  return Error();
}

Result<PeImage> parseImage(std::shared_ptr<ImageSource> source) {
  PeImage image;
  image.source = source;
  Result<std::string> dos = readFull(*source, 0, 64);
  // A failed read of the 64 bytes, as in a file shorter than that, is reported the same as a wrong
  // magic.
  if (!dos.ok() || dos->compare(0, 2, "MZ") != 0) return Error::New("cabeçalho MZ ausente");
  // The PE header's file offset, taken from 0x3C as is; an offset past the file fails at the next
  // read.
  const std::uint64_t pe = le32(*dos, 0x3C);

  // 24 bytes: the 4-byte signature and the 20-byte file header, which has the section count at 6
  // and the optional header size at 20.
  Result<std::string> head = readFull(*source, pe, 24);
  if (!head.ok()) return Errorf("cabeçalho PE: %w", head.error());
  if (head->compare(0, 4, std::string("PE\0\0", 4)) != 0) return Error::New("assinatura PE ausente");
  image.machine = le16(*head, 4);
  const std::uint16_t sectionCount = le16(*head, 6);
  const std::uint16_t optionalSize = le16(*head, 20);
  image.characteristics = le16(*head, 22);

  // The optional header follows the file header, and the section table follows the optional
  // header. With a size of 0, kind stays kNone and no directories are read.
  const std::uint64_t optional = pe + 24;
  if (optionalSize > 0) {
    Result<std::string> opt = readFull(*source, optional, optionalSize);
    if (!opt.ok()) return Errorf("cabeçalho opcional: %w", opt.error());
    // The magic needs two bytes; a one-byte header that the file does hold is refused here.
    if (optionalSize < 2) return Error::New("cabeçalho opcional truncado");
    const std::uint16_t magic = le16(*opt, 0);
    std::size_t countAt = 0;
    if (magic == 0x10B) {
      image.kind = OptionalKind::kPe32;
      // The directory count sits at 92 in PE32 and at 108 in PE32+; the directory array starts 4
      // bytes later, 8 bytes per entry.
      countAt = 92;
    } else if (magic == 0x20B) {
      image.kind = OptionalKind::kPe32Plus;
      countAt = 108;
    } else {
      return Errorf("cabeçalho opcional desconhecido (0x%04x)", magic);
    }
    const std::size_t first = countAt + 4;
    if (optionalSize < first) return Error::New("cabeçalho opcional truncado");
    // The header lists its directories; trust no more than it holds, and no more than 16.
    std::uint32_t count = std::min<std::uint32_t>(le32(*opt, countAt), kMaxDirectories);
    // Example: PE32+ with optionalSize 240 gives first 112 and room for (240 - 112) / 8 = 16
    // entries. A size of 112 leaves room for none, whatever count the header claims.
    count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>((optionalSize - first) / 8));
    for (std::uint32_t i = 0; i < count; ++i) {
      image.directories.push_back({le32(*opt, first + i * 8), le32(*opt, first + i * 8 + 4)});
    }
  }

  Result<std::string> table =
      readFull(*source, optional + optionalSize, std::size_t{sectionCount} * kSectionHeaderSize);
  if (!table.ok()) return Errorf("tabela de seções: %w", table.error());
  image.sections.reserve(sectionCount);
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = i * kSectionHeaderSize;
    // Section-table entry fields: virtual address at 12, raw size at 16, raw offset at 20; names
    // and virtual sizes are not kept.
    image.sections.push_back({le32(*table, at + 12), le32(*table, at + 16), le32(*table, at + 20)});
  }
  return image;
}

Result<std::string> rvaBytes(const PeImage& image, std::uint32_t address, std::size_t count) {
  for (const PeSection& s : image.sections) {
    // A section answers only when address lies in [virtualAddress, virtualAddress + rawSize).
    // Virtual size is never read, so an address past the raw data is not found in that section.
    if (s.virtualAddress > address) continue;
    const std::uint32_t distance = address - s.virtualAddress;
    if (s.rawSize <= distance) continue;
    // Clipped to the section's raw data, so the result can be shorter than count; callers check
    // the length.
    const std::size_t n = std::min<std::size_t>(count, s.rawSize - distance);
    return readFull(*image.source, std::uint64_t{s.rawOffset} + distance, n);
  }
  return Error::New("RVA não está em uma seção do executável");
}

bool plainLibraryName(const std::string& name) {
  // Any slash, backslash or colon marks a path or a drive reference.
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  // Leading or trailing characters that TrimSpace strips are refused; the tests show a tab and a
  // no-break space among them.
  if (TrimSpace(name).size() != name.size()) return false;
  // A trailing dot or space is refused too, which also rejects "x." and "..".
  return !name.empty() && name.back() != '.' && name.back() != ' ';
}

bool MachineImage(std::uint16_t imageMachine, OptionalKind kind, std::uint16_t machine) {
  // The expected kind is PE32+ only for AMD64, and PE32 for i386 and every other machine value.
  const OptionalKind machineKind = machine == kMachineAmd64 ? OptionalKind::kPe32Plus : OptionalKind::kPe32;
  return imageMachine == machine && kind == machineKind;
}

bool ExecutableImage(std::uint16_t imageMachine, std::uint16_t characteristics, OptionalKind kind,
                     std::uint16_t machine) {
  return MachineImage(imageMachine, kind, machine) && (characteristics & kImageExecutable) != 0 &&
         (characteristics & kImageDll) == 0;
}

bool ParseDosHeader(std::string_view firstBytes, std::uint32_t* peOffset) {
  // The slice must be exactly 64 bytes; the offset check below rejects a PE header placed inside
  // the DOS header itself.
  if (firstBytes.size() != kDosHeaderSize || le16(firstBytes, 0) != 0x5A4D) return false;  // "MZ"
  *peOffset = le32(firstBytes, 0x3C);
  return *peOffset >= kDosHeaderSize;
}

bool ParsePeHead(std::string_view bytes, PeHead* head) {
  if (bytes.size() < kPeHeadSize || bytes.substr(0, 4) != std::string_view("PE\0\0", 4)) return false;
  head->machine = le16(bytes, 4);
  head->characteristics = le16(bytes, 22);
  // The optional header's magic follows the 24 bytes of signature and file header. Any other value
  // gives kNone and still returns true.
  const std::uint16_t magic = le16(bytes, 24);
  head->kind = magic == 0x10B ? OptionalKind::kPe32 : magic == 0x20B ? OptionalKind::kPe32Plus : OptionalKind::kNone;
  return true;
}

Result<std::vector<std::string>> importLibraries(const PeImage& image) {
  // No optional header is an error, unlike a missing import directory, which yields an empty list.
  if (image.kind == OptionalKind::kNone) return Error::New("PE sem cabeçalho opcional");
  // Directory 1 is the import table; an image listing fewer than two directories has none, read as
  // {0, 0}.
  const DataDirectory dir = image.directories.size() > 1 ? image.directories[1] : DataDirectory{};
  std::vector<std::string> names;
  if (dir.address == 0 && dir.size == 0) return names;
  if (dir.address == 0 || dir.size < kDescriptorSize) return Error::New("tabela de DLLs inválida");

  for (std::uint64_t offset = 0;; offset += kDescriptorSize) {
    // The walk ends at the all-zero descriptor or fails here. Offset 81,920, the 4,097th
    // descriptor, is refused, as is any descriptor not fitting in dir.size. Example: size 40 with
    // two named descriptors puts the third at offset 40, which needs 60 bytes and fails.
    if (offset + kDescriptorSize > dir.size || offset > kLastDescriptorOffset) {
      return Error::New("tabela de DLLs sem terminador");
    }
    // The sum is 64-bit. An address of 0xFFFFFFEC plus offset 20 reaches 0x100000000 and stops
    // here instead of wrapping to a low RVA.
    if (dir.address + offset > 0xFFFFFFFFu) return Error::New("tabela de DLLs fora dos limites");
    Result<std::string> d =
        rvaBytes(image, static_cast<std::uint32_t>(dir.address + offset), kDescriptorSize);
    // An address in no section and a descriptor cut short by its section's raw end both fail as
    // truncated, and rvaBytes's own message is dropped.
    if (!d.ok() || d->size() < kDescriptorSize) return Error::New("tabela de DLLs truncada");
    if (d->find_first_not_of('\0') == std::string::npos) return names;

    Result<std::string> raw = rvaBytes(image, le32(*d, 12), kNameReadLimit);
    if (!raw.ok()) return Errorf("nome de DLL: %w", raw.error());
    // A name with no zero byte within the 512 read, or before the section's raw end, is refused,
    // and so is an empty name.
    const std::size_t end = raw->find('\0');
    if (end == std::string::npos || end == 0) return Error::New("nome de DLL inválido");
    std::string name = raw->substr(0, end);
    if (!plainLibraryName(name)) return Error::New("nome de DLL contém caminho inválido");
    names.push_back(std::move(name));
  }
}

}  // namespace lumvik::game
