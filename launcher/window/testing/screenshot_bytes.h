// Reads back the launcher's BMP screenshots in tests: every header field by its offset, and
// whether the fields agree with each other and with the file's size.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace lumvik::launcher::testing {

struct ScreenshotFields {
  std::string type;  // the first two bytes
  std::uint32_t fileSize = 0;
  std::uint16_t reserved1 = 0, reserved2 = 0;
  std::uint32_t pixelOffset = 0, headerSize = 0;
  std::int32_t width = 0, height = 0;
  std::uint16_t planes = 0, bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t tail[5] = {};  // image size, resolutions, colours used and important
};

inline std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// False when the bytes are too short for the headers.
inline bool ReadScreenshotFields(const std::string& bytes, ScreenshotFields& f) {
  if (bytes.size() < 54) return false;
  f.type = bytes.substr(0, 2);
  f.fileSize = Little(bytes, 2, 4);
  f.reserved1 = static_cast<std::uint16_t>(Little(bytes, 6, 2));
  f.reserved2 = static_cast<std::uint16_t>(Little(bytes, 8, 2));
  f.pixelOffset = Little(bytes, 10, 4);
  f.headerSize = Little(bytes, 14, 4);
  f.width = static_cast<std::int32_t>(Little(bytes, 18, 4));
  f.height = static_cast<std::int32_t>(Little(bytes, 22, 4));
  f.planes = static_cast<std::uint16_t>(Little(bytes, 26, 2));
  f.bitsPerPixel = static_cast<std::uint16_t>(Little(bytes, 28, 2));
  f.compression = Little(bytes, 30, 4);
  for (int i = 0; i < 5; ++i) f.tail[i] = Little(bytes, 34 + 4 * i, 4);
  return true;
}

// Empty when the file is a sound top-down 32-bit picture of its own size, else what is wrong.
inline std::string ScreenshotProblem(const std::string& bytes) {
  ScreenshotFields f;
  if (!ReadScreenshotFields(bytes, f)) return "shorter than its headers";
  if (f.type != "BM") return "not BM";
  if (f.reserved1 != 0 || f.reserved2 != 0) return "reserved fields set";
  if (f.pixelOffset != 54 || f.headerSize != 40) return "header sizes";
  if (f.planes != 1 || f.bitsPerPixel != 32 || f.compression != 0) return "format fields";
  for (std::uint32_t v : f.tail) {
    if (v != 0) return "unused fields set";
  }
  if (f.width <= 0 || f.height >= 0) return "not a top-down picture";
  const std::uint64_t expected = 54 + static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(-f.height) * 4;
  const std::string wanted = ", expected " + std::to_string(expected);
  if (f.fileSize != expected) return "file size field " + std::to_string(f.fileSize) + wanted;
  if (bytes.size() != expected) return "file holds " + std::to_string(bytes.size()) + " bytes" + wanted;
  return {};
}

}  // namespace lumvik::launcher::testing
