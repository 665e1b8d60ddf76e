/*
 * Table tests of the Windows path functions, each case comparing one call's result with the
 * expected text.
 */
#include "common/winpath.h"

#include <gtest/gtest.h>

namespace lumvik::winpath {
namespace {

TEST(WinPath, Clean) {
  // The cases cover mixed and doubled separators, ".." above a drive root (dropped) and at a
  // relative start (kept), and share volumes with and without a trailing root.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"C:\\Games\\..\\Games\\Client\\", "C:\\Games\\Client"},
      {"C:/a//b/./c/..", "C:\\a\\b"},
      {"C:\\..\\..", "C:\\"},
      {"C:", "C:."},
      {"a\\..\\..\\b", "..\\b"},
      {"\\\\server\\share\\x\\..", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

// "C:x" and "\x" each lack either the volume or the separator after it, so neither counts as
// absolute.
TEST(WinPath, IsAbs) {
  struct Case {
    const char* in;
    bool abs;
  } cases[] = {
      {"C:\\x", true}, {"c:/x", true},  {"C:x", false},      {"C:", false},
      {"\\x", false},  {"x\\y", false}, {"\\\\srv\\s\\x", true}, {"\\\\?\\C:\\x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbs(c.in), c.abs) << c.in;
}

TEST(WinPath, VolumeRootsAreTheirOwnParent) {
  EXPECT_TRUE(IsVolumeRoot(Clean("C:\\")));
  EXPECT_TRUE(IsVolumeRoot(Clean("\\\\server\\share")));
  EXPECT_TRUE(IsVolumeRoot(Clean("\\\\server\\share\\")));
  EXPECT_FALSE(IsVolumeRoot(Clean("C:\\Games")));
  EXPECT_EQ(Dir("C:\\Games\\Client"), "C:\\Games");
  EXPECT_EQ(Base("C:\\Games\\Client\\"), "Client");
  // The forward slash in the second element comes out as "\".
  EXPECT_EQ(Join("C:\\root", "update/ZOR.exe"), "C:\\root\\update\\ZOR.exe");
}

}  // namespace
}  // namespace lumvik::winpath
