/*
 * Tests the PE reader on images built in memory by TestImage and parsed through
 * testing::parseBytes. Most cases go through walk, which turns the import list or the error into
 * one string, so each expected result is plain text. The tests cover the import table's bounds and
 * its descriptor limit, the DLL name rules and rvaBytes section lookup. They also check that the
 * header-only parse agrees with parseImage, and how broken headers are reported.
 */
#include "internal/game/pe.h"

#include <gtest/gtest.h>

#include "internal/game/test_image.h"

namespace lumvik::game {
namespace {

using testing::put32;
using testing::TestImage;

// The import walk's answer: the names joined by "|", or "error: <text>".
std::string walk(const TestImage& t) {
  Result<PeImage> image = testing::parseBytes(t.build());
  // A parse failure gets its own prefix, so it cannot pass for an import error.
  if (!image.ok()) return "parse: " + image.error().Text();
  Result<std::vector<std::string>> names = importLibraries(*image);
  if (!names.ok()) return "error: " + names.error().Text();
  std::string out;
  // Names are joined with "|"; an empty list gives the empty string, the same as an image without
  // imports.
  for (const auto& n : *names) out += (out.empty() ? "" : "|") + n;
  return out;
}

std::string repeated(const std::string& name, std::size_t n) {
  std::string out = name;
  // repeated("a.dll", 3) gives "a.dll|a.dll|a.dll", matching walk's joining.
  for (std::size_t i = 1; i < n; ++i) out += "|" + name;
  return out;
}

TestImage importing(std::vector<std::string> names) { return TestImage().importing(names); }

// Many descriptors that all name one DLL, optionally with a terminator.
TestImage descriptors(std::size_t named, bool terminated) {
  TestImage t;
  // There are named + 1 zeroed descriptor slots, and the name string follows them in the same
  // section.
  std::string raw((named + 1) * 20, '\0');
  // The name's RVA is the section base plus the table size; for two names that is 0x2000 + 60 =
  // 0x203C.
  const std::uint32_t name = 0x2000 + static_cast<std::uint32_t>(raw.size());
  for (std::size_t i = 0; i < named; ++i) put32(raw, i * 20 + 12, name);
  raw += "a.dll";
  raw += '\0';
  if (!terminated) put32(raw, named * 20 + 12, name);  // the would-be terminator is a descriptor too
  t.sections.push_back({0x2000, raw, -1});
  // The directory size covers every slot, so only the descriptor limit can stop a long walk. With
  // 4,096 names the terminator lands at offset 81,920 and is refused.
  t.imports = {0x2000, static_cast<std::uint32_t>((named + 1) * 20)};
  return t;
}

TEST(ImportLibraries, TableBounds) {
  TestImage noImports;
  TestImage size19 = importing({"a.dll"});
  // 19 bytes is less than one 20-byte descriptor.
  size19.imports.size = 19;
  TestImage addressZero = importing({"a.dll"});
  addressZero.imports.address = 0;
  TestImage sizeZero = importing({"a.dll"});
  sizeZero.imports.size = 0;
  TestImage sizeBeforeTerminator = importing({"a.dll", "b.dll"});
  sizeBeforeTerminator.imports.size = 40;  // the zero descriptor at 40 lies outside
  TestImage oneDirectory = importing({"a.dll"});
  oneDirectory.directoryCount = 1;  // fewer directories than the import entry: no imports
  TestImage noOptional;
  noOptional.optionalHeader = false;
  TestImage outsideSections = importing({"a.dll"});
  // 0x9000 lies in no section, so reading the first descriptor fails.
  outsideSections.imports.address = 0x9000;
  TestImage cutBySection;  // the second descriptor runs past the section's raw data
  std::string table(30, '\0');
  put32(table, 12, 0x4000);
  cutBySection.sections = {{0x2000, table, -1}, {0x4000, std::string("a.dll\0", 6), -1}};
  // The table is 30 bytes: descriptor 0 is whole and names a.dll at 0x4000. Descriptor 1 at 0x2014
  // gets only 10 bytes, while the 40-byte directory lets the walk reach it.
  cutBySection.imports = {0x2000, 40};

  struct Case {
    const char* name;
    TestImage image;
    std::string want;
  } cases[] = {
      {"no imports", noImports, ""},
      {"one data directory", oneDirectory, ""},
      {"no optional header", noOptional, "error: PE sem cabeçalho opcional"},
      {"size 19", size19, "error: tabela de DLLs inválida"},
      {"address 0 with a size", addressZero, "error: tabela de DLLs inválida"},
      {"address with size 0", sizeZero, "error: tabela de DLLs inválida"},
      {"size ends before the zero descriptor", sizeBeforeTerminator, "error: tabela de DLLs sem terminador"},
      {"4,095 names and the terminator", descriptors(4095, true), repeated("a.dll", 4095)},
      {"4,096 names, terminator as the 4,097th", descriptors(4096, true), "error: tabela de DLLs sem terminador"},
      {"4,097 named descriptors", descriptors(4097, false), "error: tabela de DLLs sem terminador"},
      {"table outside every section", outsideSections, "error: tabela de DLLs truncada"},
      {"descriptor cut by the section's end", cutBySection, "error: tabela de DLLs truncada"},
  };
  // Each case is labelled by its name, so a failure shows which one broke.
  for (const auto& c : cases) {
    EXPECT_EQ(walk(c.image), c.want) << c.name;
  }
}

TEST(ImportLibraries, AddressPlusOffsetPastFourGiB) {
  // Descriptor 0 ends exactly at 0xFFFFFFFF; the next one would start beyond 32 bits.
  TestImage t;
  std::string table(20, '\0');
  // Descriptor 0 names a.dll at 0x2000, so the first step succeeds.
  put32(table, 12, 0x2000);
  std::string high(0xEC, '\0');
  high += table;
  // 0xEC zero bytes put the descriptor at 0xFFFFFF00 + 0xEC = 0xFFFFFFEC, and the 0x100-byte raw
  // data ends at the 32-bit limit.
  t.sections.push_back({0xFFFFFF00u, high, -1});
  t.sections.push_back({0x2000, std::string("a.dll\0", 6), -1});
  // Size 60 leaves room for three descriptors, so offset 20 passes the size check and the 32-bit
  // bound is what stops the walk.
  t.imports = {0xFFFFFFECu, 60};
  EXPECT_EQ(walk(t), "error: tabela de DLLs fora dos limites");
}

TEST(ImportLibraries, DllNames) {
  struct Case {
    std::string name;
    std::string want;  // empty: accepted as spelled
  } cases[] = {
      {std::string(507, 'a') + ".dll", ""},  // 511 bytes and the zero byte
      {"KERNEL32.dll", ""},
      {"a b.dll", ""},
      {"", "error: nome de DLL inválido"},
      {"sub/x.dll", "error: nome de DLL contém caminho inválido"},
      {"sub\\x.dll", "error: nome de DLL contém caminho inválido"},
      {"c:x.dll", "error: nome de DLL contém caminho inválido"},
      {"x.dll ", "error: nome de DLL contém caminho inválido"},
      {" x.dll", "error: nome de DLL contém caminho inválido"},
      {"\tx.dll", "error: nome de DLL contém caminho inválido"},
      {"x.dll\xC2\xA0", "error: nome de DLL contém caminho inválido"},  // no-break space
      {"x.", "error: nome de DLL contém caminho inválido"},
      {"..", "error: nome de DLL contém caminho inválido"},
  };
  for (const auto& c : cases) {
    // Each image imports one DLL, so an accepted name comes back alone, spelled as given.
    EXPECT_EQ(walk(importing({c.name})), c.want.empty() ? c.name : c.want) << c.name;
  }
}

TEST(ImportLibraries, NameWithoutZeroWithinTheRead) {
  TestImage t;
  std::string raw(40, '\0');
  // The name's RVA is 0x2028, right after descriptor 0 and the zero terminator.
  put32(raw, 12, 0x2000 + 40);
  raw += std::string(512, 'a');
  raw += '\0';  // the 513th byte is never read
  t.sections.push_back({0x2000, raw, -1});
  t.imports = {0x2000, 40};
  EXPECT_EQ(walk(t), "error: nome de DLL inválido");

  // A raw size of 140 leaves 100 name bytes, all 'a', so the read is short and holds no zero.
  t.sections[0].rawSize = 40 + 100;  // the section ends before any zero byte
  EXPECT_EQ(walk(t), "error: nome de DLL inválido");

  TestImage outside = importing({"a.dll"});
  // The name's RVA is in no section, and the error wraps rvaBytes's message.
  put32(outside.sections[0].raw, 12, 0x7000);
  EXPECT_EQ(walk(outside), "error: nome de DLL: RVA não está em uma seção do executável");

  TestImage pastFileEnd = importing({"a.dll"});
  // The section claims 4,096 raw bytes, so the name read asks for 512 bytes the file lacks and
  // readFull fails.
  pastFileEnd.sections[0].rawSize = 4096;  // declared raw data the file does not hold
  EXPECT_EQ(walk(pastFileEnd), "error: nome de DLL: fim inesperado do arquivo");
}

TEST(ImportLibraries, NamesKeepSpellingOrderAndRepeats) {
  EXPECT_EQ(walk(importing({"KERNEL32.dll", "LumvikCore.DLL", "kernel32.DLL", "KERNEL32.dll"})),
            "KERNEL32.dll|LumvikCore.DLL|kernel32.DLL|KERNEL32.dll");
}

TEST(RvaBytes, FirstSectionInTableOrderAndItsRawSize) {
  TestImage t;
  t.sections.push_back({0x1000, "first-section", -1});
  t.sections.push_back({0x1000, "second-longer-section", -1});
  t.sections.push_back({0x3000, "x", 0});  // no raw data: never answers
  Result<PeImage> image = testing::parseBytes(t.build());
  ASSERT_TRUE(image.ok()) << image.error().Text();
  // 0x1006 is 6 bytes into "first-section" (13 bytes), which leaves 7.
  Result<std::string> r = rvaBytes(*image, 0x1006, 100);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "section");  // clipped to the first section's raw size
  // 0x1010 is 16 bytes in, past the first section's 13 raw bytes; in "second-longer-section"
  // offset 16 starts "ctio".
  r = rvaBytes(*image, 0x1010, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "ctio");  // beyond the first section's raw data: the second answers
  EXPECT_EQ(rvaBytes(*image, 0x3000, 1).error().Text(), "RVA não está em uma seção do executável");
  // An address below every section's virtual address.
  EXPECT_EQ(rvaBytes(*image, 0x0FFF, 1).error().Text(), "RVA não está em uma seção do executável");
}

// The header-only reading (the launcher's) and the full reader see the same image.
TEST(PeHead, AgreesWithTheFullReader) {
  // Both machines are covered, each as an image and as a DLL.
  for (const TestImage& t : {TestImage(), TestImage::x86(), TestImage().dll(), TestImage::x86().dll()}) {
    const std::string bytes = t.build();
    Result<PeImage> full = testing::parseBytes(bytes);
    ASSERT_TRUE(full.ok()) << full.error().Text();
    std::uint32_t offset = 0;
    // Both slices have the exact sizes the header-only functions require.
    ASSERT_TRUE(ParseDosHeader(std::string_view(bytes).substr(0, kDosHeaderSize), &offset));
    PeHead head;
    ASSERT_TRUE(ParsePeHead(std::string_view(bytes).substr(offset, kPeHeadSize), &head));
    EXPECT_EQ(head.machine, full->machine);
    EXPECT_EQ(head.characteristics, full->characteristics);
    EXPECT_EQ(head.kind, full->kind);
    for (std::uint16_t machine : {kMachineI386, kMachineAmd64}) {
      // Executable only when the machine asked for is the image's own and the DLL bit is clear.
      EXPECT_EQ(ExecutableImage(head.machine, head.characteristics, head.kind, machine),
                machine == t.machine && !(t.characteristics & kImageDll));
    }
  }
}

TEST(ParseImage, HeadersAndBrokenFiles) {
  Result<PeImage> good = testing::parseBytes(TestImage::x86().dll().build());
  ASSERT_TRUE(good.ok()) << good.error().Text();
  EXPECT_EQ(good->machine, kMachineI386);
  EXPECT_EQ(good->kind, OptionalKind::kPe32);
  EXPECT_TRUE(good->characteristics & kImageDll);
  // Sixteen directories, the most the reader keeps.
  EXPECT_EQ(good->directories.size(), 16u);

  TestImage many;
  many.directoryCount = 0;
  std::string bytes = many.build();
  // 0x40 + 24 + 108 is the PE32+ directory count when the PE header sits at 0x40. With no room
  // left for entries, the claimed count is clipped to none.
  put32(bytes, 0x40 + 24 + 108, 0x7FFFFFFF);  // claims more directories than the header holds
  Result<PeImage> clipped = testing::parseBytes(bytes);
  ASSERT_TRUE(clipped.ok()) << clipped.error().Text();
  EXPECT_TRUE(clipped->directories.empty());

  std::string notMz = TestImage().build();
  notMz[0] = 'Z';
  EXPECT_EQ(testing::parseBytes(notMz).error().Text(), "cabeçalho MZ ausente");
  std::string farHeader = TestImage().build();
  // The PE offset points near 2 GiB, so the 24-byte read there comes back short.
  put32(farHeader, 0x3C, 0x7FFFFFF0);
  EXPECT_EQ(testing::parseBytes(farHeader).error().Text(), "cabeçalho PE: fim inesperado do arquivo");
  std::string notPe = TestImage().build();
  // 0x41 is the 'E' of the signature when the PE header sits at 0x40.
  notPe[0x41] = 'X';
  EXPECT_EQ(testing::parseBytes(notPe).error().Text(), "assinatura PE ausente");
  TestImage rom;
  rom.magic = 0x107;
  // 0x107 is neither known magic, and the error shows it in four hex digits.
  EXPECT_EQ(testing::parseBytes(rom.build()).error().Text(), "cabeçalho opcional desconhecido (0x0107)");
  TestImage cut = importing({"a.dll"});
  std::string cutBytes = cut.build();
  // The section table starts at 0x40 + 24 + 240 after a 240-byte optional header; keeping 10 more
  // bytes cuts the first entry.
  cutBytes.resize(0x40 + 24 + 240 + 10);  // inside the section table
  EXPECT_EQ(testing::parseBytes(cutBytes).error().Text(), "tabela de seções: fim inesperado do arquivo");
}

}  // namespace
}  // namespace lumvik::game
