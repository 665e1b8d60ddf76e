// Builds small PE images in memory for the tests: headers, any number of sections, and an
// import table with chosen DLL names, so every bound of the reader can be reached exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/game/pe.h"

namespace lumvik::game::testing {

inline void put16(std::string& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

struct TestSection {
  std::uint32_t virtualAddress = 0x1000;
  std::string raw;
  std::int64_t rawSize = -1;  // declared raw size; -1: the size of raw
};

struct TestImage {
  std::uint16_t machine = kMachineAmd64;
  std::uint16_t magic = 0x20B;
  std::uint16_t characteristics = kImageExecutable | 0x0020;
  bool optionalHeader = true;
  std::uint32_t directoryCount = 16;
  DataDirectory imports{};
  std::vector<TestSection> sections;

  static TestImage x86() {
    TestImage t;
    t.machine = kMachineI386;
    t.magic = 0x10B;
    t.characteristics = kImageExecutable | 0x0100;
    return t;
  }
  TestImage& dll() {
    characteristics |= kImageDll;
    return *this;
  }

  std::string build() const {
    std::string b;
    put16(b, 0, 0x5A4D);  // "MZ"
    put32(b, 0x3C, 0x40);
    b.resize(0x40);
    b += std::string("PE\0\0", 4);
    const std::size_t fileHeader = b.size();
    const std::size_t fixed = magic == 0x10B ? 96 : 112;
    const std::size_t optionalSize = optionalHeader ? fixed + directoryCount * 8 : 0;
    put16(b, fileHeader, machine);
    put16(b, fileHeader + 2, static_cast<std::uint32_t>(sections.size()));
    put16(b, fileHeader + 16, static_cast<std::uint32_t>(optionalSize));
    put16(b, fileHeader + 18, characteristics);
    b.resize(fileHeader + 20 + optionalSize);
    if (optionalHeader) {
      const std::size_t o = fileHeader + 20;
      put16(b, o, magic);
      put32(b, o + fixed - 4, directoryCount);
      if (directoryCount > 1) {
        put32(b, o + fixed + 8, imports.address);
        put32(b, o + fixed + 12, imports.size);
      }
    }
    const std::size_t table = b.size();
    b.resize(table + sections.size() * 40);
    std::size_t raw = (b.size() + 0x1FF) & ~std::size_t{0x1FF};
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const TestSection& s = sections[i];
      const std::size_t h = table + i * 40;
      b.replace(h, 5, ".sect");
      put32(b, h + 8, static_cast<std::uint32_t>(s.raw.size()));
      put32(b, h + 12, s.virtualAddress);
      put32(b, h + 16, static_cast<std::uint32_t>(s.rawSize < 0 ? s.raw.size() : s.rawSize));
      put32(b, h + 20, static_cast<std::uint32_t>(raw));
      if (b.size() < raw) b.resize(raw, '\0');
      b.replace(raw, s.raw.size(), s.raw);
      raw = (raw + s.raw.size() + 0x1FF) & ~std::size_t{0x1FF};
    }
    return b;
  }

  // An import table at virtualAddress: one descriptor per name, then a zero descriptor
  // (unless terminated is false), then the names each followed by a zero byte.
  TestImage& importing(const std::vector<std::string>& names, std::uint32_t virtualAddress = 0x2000,
                       bool terminated = true) {
    const std::size_t count = names.size() + (terminated ? 1 : 0);
    std::string raw(count * 20, '\0');
    for (std::size_t i = 0; i < names.size(); ++i) {
      put32(raw, i * 20 + 12, virtualAddress + static_cast<std::uint32_t>(raw.size()));
      put32(raw, i * 20 + 16, 0x3000);  // first thunk: any non-zero value
      raw += names[i];
      raw += '\0';
    }
    sections.push_back({virtualAddress, raw, -1});
    imports = {virtualAddress, static_cast<std::uint32_t>(count * 20)};
    return *this;
  }
};

inline Result<PeImage> parseBytes(const std::string& bytes) {
  return parseImage(std::make_shared<MemorySource>(bytes));
}

}  // namespace lumvik::game::testing
