/*
 * Tests the entry classification and path queries. ClassifyEntry is checked against attribute and
 * tag pairs for links, junctions, Wine's tag-0 folders, placeholders and devices. LinkStatus and
 * FinalPath run on a real scratch file, folder and missing path. Both Win32Path entries are
 * checked for the long-path prefix, cleaning, and paths left untouched.
 */
#include "common/fileinfo.h"

#include <gtest/gtest.h>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"

namespace lumvik {
namespace {

TEST(ClassifyEntry, KindsByAttributesAndTag) {
  constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY, kRep = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    DWORD attributes, tag;
    FileKind want;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, 0, FileKind::kRegular},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0, FileKind::kRegular},
      {kDir, 0, FileKind::kDirectory},
      {kRep, 0xA000000C, FileKind::kSymlink},         // symbolic link
      {kDir | kRep, 0xA0000003, FileKind::kSymlink},  // junction
      {kDir | kRep, 0, FileKind::kSymlink},           // Wine's view of a Unix directory symlink
      {kRep, 0x9000001A, FileKind::kIrregular},       // cloud placeholder
      {kRep, 0x80000017, FileKind::kIrregular},       // WOF-compressed file
      {kDir | kRep, 0x9000601A, FileKind::kIrregular},
      {FILE_ATTRIBUTE_DEVICE, 0, FileKind::kDevice},
  };
  // The kIrregular folder case with 0x9000601A shows that a nonzero tag without bit 29 makes even
  // a directory irregular.
  for (const auto& c : cases) {
    // Attributes and tag are printed in hex so a failing case can be matched to its row.
    EXPECT_EQ(ClassifyEntry(c.attributes, c.tag), c.want) << std::hex << c.attributes << " " << c.tag;
  }
}

TEST(LinkStatus, FilesFoldersAndMissingEntries) {
  testing::ScratchFolder dir;
  const std::string file = dir / "f.bin";
  ASSERT_OK(testing::WriteWholeFile(file, "abc"));

  Result<FileInfo> f = LinkStatus(file);
  ASSERT_OK(f);
  EXPECT_TRUE(f->isRegular());
  EXPECT_EQ(f->size, 3u);
  Result<FileInfo> d = LinkStatus(dir.path());
  ASSERT_OK(d);
  EXPECT_TRUE(d->isDir());
  // The missing parent folder gives path-not-found, which IsNotFound covers along with
  // file-not-found.
  Result<FileInfo> missing = LinkStatus(dir / "nope/x");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Text();
  Result<std::string> final = FinalPath(file);
  ASSERT_OK(final);
  // EqualFold allows the normalized final path to differ from the written path in letter case.
  EXPECT_TRUE(EqualFold(*final, file)) << *final;
}

TEST(Win32Path, LongAbsolutePathsGetThePrefix) {
  // The 300-letter name puts the path over 248 units, and cleaning turns the "/" into "\" under
  // the prefix.
  std::string longPath = "C:\\" + std::string(300, 'a') + "/b";
  EXPECT_EQ(WideToUtf8(Win32Path(longPath)), "\\\\?\\C:\\" + std::string(300, 'a') + "\\b");
  EXPECT_EQ(WideToUtf8(Win32Path("\\\\srv\\share\\" + std::string(300, 'x'))),
            "\\\\?\\UNC\\srv\\share\\" + std::string(300, 'x'));
  EXPECT_EQ(WideToUtf8(Win32Path("C:\\short")), "C:\\short");
}

// The UTF-16 entry gives the same forms; a long name that has no exact UTF-8 form (an unpaired
// surrogate) keeps every unit and still gets the prefix.
TEST(Win32Path, TheWideEntryGivesTheSameForms) {
  // Each row repeats the narrow test's forms in UTF-16 and adds rows for an already prefixed path,
  // a relative path and an unpaired surrogate.
  const std::wstring a(300, L'a'), x(300, L'x');
  struct Case {
    std::wstring path, want;
  } cases[] = {
      {L"C:\\" + a + L"/b", L"\\\\?\\C:\\" + a + L"\\b"},
      {L"\\\\srv\\share\\" + x, L"\\\\?\\UNC\\srv\\share\\" + x},
      {L"\\\\?\\C:\\" + a, L"\\\\?\\C:\\" + a},
      {L"C:\\short", L"C:\\short"},
      {L"relative\\" + a, L"relative\\" + a},
      {L"C:\\" + a + L"\\\xD800.bin", L"\\\\?\\C:\\" + a + L"\\\xD800.bin"},
  };
  for (const Case& c : cases) {
    // Only the first 12 units are printed, so a failure names the row without a 300-letter dump.
    EXPECT_EQ(Win32Path(std::wstring_view(c.path)), c.want) << WideToUtf8(c.path.substr(0, 12));
  }
}

}  // namespace
}  // namespace lumvik
