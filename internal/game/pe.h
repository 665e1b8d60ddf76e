// A small PE image reader: the headers, data directories and section table that the client
// checks need, and the DLL names of the import table. It reads through a byte source, never
// maps the file and never trusts a header value: every offset is bounds-checked, every walk
// has a fixed limit, so a hostile image costs at most a few thousand small reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace lumvik::game {

// Random-access bytes of one image file.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Reads up to n bytes at offset into buffer; *got is below n only at the end of the data.
  virtual Error ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) = 0;
};

// An image held in memory (tests and generated images).
class MemorySource final : public ImageSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  Error ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override;

 private:
  std::string bytes_;
};

inline constexpr std::uint16_t kMachineI386 = 0x14C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kImageExecutable = 0x0002;
inline constexpr std::uint16_t kImageDll = 0x2000;

enum class OptionalKind { kNone, kPe32, kPe32Plus };

struct DataDirectory {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};

struct PeSection {
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
};

struct PeImage {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  OptionalKind kind = OptionalKind::kNone;  // kNone: the image has no optional header
  std::vector<DataDirectory> directories;   // as many as the optional header lists, at most 16
  std::vector<PeSection> sections;          // in table order
  std::shared_ptr<ImageSource> source;      // stays open while the image is in use
};

// Reads the headers and the section table.
Result<PeImage> parseImage(std::shared_ptr<ImageSource> source);

// At most count bytes at a relative virtual address, from the raw data of the first section
// (in table order) that holds the address in its raw data; fewer when that data ends sooner.
Result<std::string> rvaBytes(const PeImage& image, std::uint32_t address, std::size_t count);

// The DLL names of the import table, spelled as in the image, in table order, repeats kept.
Result<std::vector<std::string>> importLibraries(const PeImage& image);

// The name rule for an imported DLL: a plain file name, never a path.
bool plainLibraryName(const std::string& name);

// An image of the machine: that machine, with the machine's optional-header kind (PE32+ for
// AMD64, PE32 for any other).
bool MachineImage(std::uint16_t imageMachine, OptionalKind kind, std::uint16_t machine);
// An executable image of the machine: a MachineImage marked executable and not a DLL.
bool ExecutableImage(std::uint16_t imageMachine, std::uint16_t characteristics, OptionalKind kind,
                     std::uint16_t machine);

// The least of the headers that tells what an image is, for a check that reads no more than
// that: the first 64 bytes (the DOS header), then 26 bytes at the PE header's offset (the
// signature, the file header and the optional header's magic).
inline constexpr std::size_t kDosHeaderSize = 64;
inline constexpr std::size_t kPeHeadSize = 26;

struct PeHead {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  OptionalKind kind = OptionalKind::kNone;  // kNone: a magic of neither kind
};

// The first bytes as read: true with the PE header's offset when they are 64, start with "MZ"
// and name an offset of at least 64.
bool ParseDosHeader(std::string_view firstBytes, std::uint32_t* peOffset);
// The bytes read at that offset: true when they hold all 26 and start with the PE signature.
bool ParsePeHead(std::string_view bytes, PeHead* head);

}  // namespace lumvik::game
