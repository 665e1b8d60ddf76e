#include "internal/release/journal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/text.h"

namespace lumvik::release {
namespace {

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

TEST(Journal, Paths) {
  EXPECT_EQ(transactionRoot("C:\\Games\\GR"), "C:\\Games\\GR\\.lumvik-update");
  EXPECT_EQ(journalPath("C:\\Games\\GR\\"), "C:\\Games\\GR\\.lumvik-update\\journal.json");
}

TEST(Journal, RecoveryNeededWhenAnythingIsThere) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  std::string root = WideToUtf8(buf) + "lumvik-journal-probe";
  std::string state = transactionRoot(root), journal = journalPath(root);
  RemoveDirectoryW(W(journal).c_str());
  DeleteFileW(W(journal).c_str());
  RemoveDirectoryW(W(state).c_str());
  CreateDirectoryW(W(root).c_str(), nullptr);

  EXPECT_FALSE(RecoveryNeeded(root));  // no state folder at all
  ASSERT_TRUE(CreateDirectoryW(W(state).c_str(), nullptr));
  EXPECT_FALSE(RecoveryNeeded(root));
  HANDLE h = CreateFileW(W(journal).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(RecoveryNeeded(root));
  // Not a file, but still something an update left: it counts.
  ASSERT_TRUE(DeleteFileW(W(journal).c_str()));
  ASSERT_TRUE(CreateDirectoryW(W(journal).c_str(), nullptr));
  EXPECT_TRUE(RecoveryNeeded(root));
  RemoveDirectoryW(W(journal).c_str());
}

}  // namespace
}  // namespace lumvik::release
