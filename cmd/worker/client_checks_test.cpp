#include "cmd/worker/client_checks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/text.h"

namespace lumvik::worker {
namespace {

TEST(CheckRoot, MissingLevelsPassAndFilesAreNamed) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  std::string dir = WideToUtf8(buf) + "lumvik-checkroot";
  CreateDirectoryW(Utf8ToWide(dir).c_str(), nullptr);
  std::string file = dir + "\\file";
  HANDLE h = CreateFileW(Utf8ToWide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  EXPECT_FALSE(checkRoot(dir)) << checkRoot(dir).Text();
  EXPECT_FALSE(checkRoot(dir + "\\not\\yet\\there"));
  EXPECT_EQ(checkRoot(file + "\\game").Text(),
            "raiz contém link/junction ou componente que não é pasta: " + file);
  EXPECT_EQ(checkRoot(file).Text(), "raiz contém link/junction ou componente que não é pasta: " + file);
  DeleteFileW(Utf8ToWide(file).c_str());
}

}  // namespace
}  // namespace lumvik::worker
