/*
 * Checks the pure path routines against tables of inputs, and the two routines that call the
 * system against a drive root, the Windows folder and a folder name that should not exist.
 */
#include "launcher/core/path_helpers.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

struct PathCase {
  const wchar_t* input;
  const wchar_t* expected;
};

TEST(PathHelpers, ParentFolder) {
  const PathCase cases[] = {
      {L"C:\\Games", L"C:\\"},           {L"C:\\Games\\GR", L"C:\\Games"},
      {L"name", L""},                    {L"\\\\server\\share", L"\\\\server"},
      {L"C:/Games/GR", L"C:/Games"},     {L"C:\\Games\\", L"C:\\Games"},
  };
  // On failure the input is streamed into the message, so a broken row names itself.
  for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.input), c.expected) << c.input;
}

TEST(PathHelpers, FileNamePartAndJoinPath) {
  EXPECT_EQ(FileNamePart(L"C:\\a\\b.txt"), L"b.txt");
  EXPECT_EQ(FileNamePart(L"C:/a/b"), L"b");
  EXPECT_EQ(FileNamePart(L"bare"), L"bare");
  EXPECT_EQ(JoinPath(L"C:\\a", L"b"), L"C:\\a\\b");
  EXPECT_EQ(JoinPath(L"C:\\", L"b"), L"C:\\b");
  EXPECT_EQ(JoinPath(L"", L"b"), L"b");
  EXPECT_EQ(JoinPath(L"C:/a/", L"b"), L"C:/a/\\b");  // a trailing "/" is not recognised
}

TEST(PathHelpers, StripFinalPathPrefix) {
  const PathCase cases[] = {
      {L"\\\\?\\C:\\Games\\GR", L"C:\\Games\\GR"},
      {L"\\\\?\\C:\\", L"C:\\"},
      {L"\\\\?\\UNC\\server\\share\\dir", L"\\\\server\\share\\dir"},
      {L"\\\\?\\UNC\\", L"UNC"},  // not longer than the UNC prefix: only "\\?\" goes
      {L"\\\\?\\C:\\dir\\\\", L"C:\\dir"},
      {L"C:\\plain\\", L"C:\\plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripFinalPathPrefix(c.input), c.expected) << c.input;
}

TEST(PathHelpers, NormalizeFullPathKeepsDriveRootAndStripsSeparators) {
  EXPECT_EQ(NormalizeFullPath(L""), L"");
  EXPECT_EQ(NormalizeFullPath(L"C:\\"), L"C:\\");
  // GetFullPathNameW folds "b\..", and StripTrailingSeparators removes the doubled trailing
  // backslashes, giving "C:\a\c".
  EXPECT_EQ(NormalizeFullPath(L"C:\\a\\b\\..\\c\\\\"), L"C:\\a\\c");
}

TEST(PathHelpers, FinalFolderPathOfExistingAndMissingFolders) {
  EXPECT_EQ(FinalFolderPath(L"C:\\"), L"C:\\");
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  // Reaching the Windows folder by way of ".." checks that the final path comes back resolved.
  // Letter case may differ, hence _wcsicmp.
  std::wstring viaDots = std::wstring(windows) + L"\\system32\\..\\";
  EXPECT_EQ(_wcsicmp(FinalFolderPath(viaDots).c_str(), windows), 0);
  // A folder that does not exist fails in CreateFileW, so the result is empty.
  EXPECT_EQ(FinalFolderPath(L"C:\\lumvik-no-such-folder-here"), L"");
}

}  // namespace
}  // namespace lumvik::launcher
