/*
 * Builds minimal PE headers in memory and writes each one to the same scratch file. It checks both
 * the result of CheckPeArchitecture and its exact message, then repeats the check with real client
 * images from the fixtures and with a missing file.
 */
#include "launcher/core/pe_check.h"

#include <gtest/gtest.h>

#include "internal/game/pe.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::ClientFixture;
using testing::ScratchFolder;
using testing::PutFile;

constexpr std::uint16_t kMachineX64 = game::kMachineAmd64;
constexpr std::uint16_t kMachineX86 = game::kMachineI386;
const std::wstring kNotPe = L"Executável PE inválido.";
const std::wstring kMismatch = L"A arquitetura real do executável não corresponde à opção selecionada.";

// Writes the low n bytes of v in little-endian order starting at `at`. The string must already be
// long enough.
void PutWord(std::string& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Headers only: a DOS header pointing at offset, the PE signature, the file header and the
// optional-header magic.
std::string Image(std::uint16_t machine, std::uint16_t characteristics, std::uint16_t magic,
                  std::uint32_t offset = 64) {
  // The layout is: the offset at 60, "PE\0\0" at offset, the machine at offset+4, the
  // characteristics at offset+22 and the two-byte magic at offset+24. So offset+26 bytes end right
  // after the magic, which is 90 bytes for the default offset of 64.
  std::string b(offset + 26, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  PutWord(b, 60, offset, 4);
  b.replace(offset, 4, std::string("PE\0\0", 4));
  PutWord(b, offset + 4, machine, 2);
  PutWord(b, offset + 4 + 18, characteristics, 2);
  PutWord(b, offset + 24, magic, 2);
  return b;
}

struct PeCase {
  const char* name;
  std::string bytes;
  std::uint16_t expected;
  std::wstring error;  // empty: accepted
};

TEST(PeCheck, HeaderTable) {
  // The case names below mark 0x0002 as the executable-image bit and 0x2000 as the DLL bit.
  const std::uint16_t exe = 0x0002 | 0x0020, dll = 0x0002 | 0x2000;
  std::string badOffset = Image(kMachineX64, exe, 0x20B);
  // 63 is one below the 64-byte DOS header, and the table expects such an offset to be refused as
  // no PE.
  PutWord(badOffset, 60, 63, 4);
  // Keeping only the first 64 bytes leaves the DOS header alone, and offset 4096 points past the
  // end. The second read then comes back empty, which counts as a mismatch, not as no PE.
  std::string pastEnd = Image(kMachineX64, exe, 0x20B).substr(0, 64);
  PutWord(pastEnd, 60, 4096, 4);
  std::string noMz = Image(kMachineX64, exe, 0x20B);
  noMz[0] = 'Z';
  std::string badSignature = Image(kMachineX64, exe, 0x20B);
  // Index 66 is the third signature byte when the header sits at the default offset 64.
  badSignature[64 + 2] = 'X';
  const PeCase cases[] = {
      {"x64 matched", Image(kMachineX64, exe, 0x20B), kMachineX64, L""},
      {"x86 matched", Image(kMachineX86, exe, 0x10B), kMachineX86, L""},
      {"header far in the file", Image(kMachineX86, exe, 0x10B, 4000), kMachineX86, L""},
      {"x86 image for x64", Image(kMachineX86, exe, 0x10B), kMachineX64, kMismatch},
      {"x64 image for x86", Image(kMachineX64, exe, 0x20B), kMachineX86, kMismatch},
      {"x64 machine, PE32 magic", Image(kMachineX64, exe, 0x10B), kMachineX64, kMismatch},
      {"x86 machine, PE32+ magic", Image(kMachineX86, exe, 0x20B), kMachineX86, kMismatch},
      {"DLL bit", Image(kMachineX64, dll, 0x20B), kMachineX64, kMismatch},
      {"no executable-image bit", Image(kMachineX64, 0x0020, 0x20B), kMachineX64, kMismatch},
      {"wrong signature", badSignature, kMachineX64, kMismatch},
      {"cut in the file header", Image(kMachineX64, exe, 0x20B).substr(0, 64 + 10), kMachineX64, kMismatch},
      {"header offset past the end", pastEnd, kMachineX64, kMismatch},
      {"header offset below 64", badOffset, kMachineX64, kNotPe},
      {"no MZ", noMz, kMachineX64, kNotPe},
      {"shorter than 64 bytes", Image(kMachineX64, exe, 0x20B).substr(0, 63), kMachineX64, kNotPe},
      {"empty", "", kMachineX64, kNotPe},
  };
  ScratchFolder folder(L"pe");
  for (const PeCase& c : cases) {
    const std::wstring path = folder / L"image.exe";
    ASSERT_TRUE(PutFile(path, c.bytes));
    // Starting from "stale" shows that the call clears the error, also on success.
    std::wstring error = L"stale";
    EXPECT_EQ(CheckPeArchitecture(path, c.expected, error), c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(PeCheck, RealImagesAndAMissingFile) {
  std::wstring error;
  EXPECT_TRUE(CheckPeArchitecture(ClientFixture(L"x64", L"ZOR_x64.exe"), kMachineX64, error)) << error;
  EXPECT_TRUE(CheckPeArchitecture(ClientFixture(L"x86", L"ZOR.exe"), kMachineX86, error)) << error;
  EXPECT_FALSE(CheckPeArchitecture(ClientFixture(L"x86", L"ZOR.exe"), kMachineX64, error));
  EXPECT_EQ(error, kMismatch);
  EXPECT_FALSE(CheckPeArchitecture(ClientFixture(L"x64", L"lumvikcore.dll"), kMachineX64, error));
  EXPECT_EQ(error, kMismatch);
  ScratchFolder folder(L"pe-missing");
  EXPECT_FALSE(CheckPeArchitecture(folder / L"none.exe", kMachineX64, error));
  // Code 2 is ERROR_FILE_NOT_FOUND. rfind(..., 0) == 0 requires the message to begin with the
  // action name followed by that code.
  EXPECT_EQ(error.rfind(L"Ler executável do cliente (2)", 0), 0u) << error;
}

}  // namespace
}  // namespace lumvik::launcher
