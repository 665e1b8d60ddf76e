#include "launcher/core/client_process.h"

#include <gtest/gtest.h>

#include "launcher/core/testing/child_process.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::RunningClient;
using testing::MakeFolders;
using testing::ScratchFolder;

// Which names count and where the image must lie are the worker's rules, tested beside them in
// internal/game; here the launcher's root, its messages and real processes.
TEST(ClientProcess, AClientBelowTheRootRunsOneInASiblingFolderDoesNot) {
  ScratchFolder base(L"running");
  const std::wstring root = base / L"GR";
  ASSERT_TRUE(MakeFolders(root + L"\\update"));
  std::wstring error = L"stale";
  EXPECT_FALSE(IsClientRunning(root, error));
  EXPECT_EQ(error, L"");
  {
    RunningClient sibling(base / L"GR2\\update\\ZOR.exe");
    ASSERT_TRUE(sibling.started());
    RunningClient notAClient(root + L"\\update\\helper.exe");
    ASSERT_TRUE(notAClient.started());
    EXPECT_FALSE(IsClientRunning(root, error));
    EXPECT_EQ(error, L"");
  }
  {
    RunningClient client(root + L"\\update\\ZoR_x64.exe");
    ASSERT_TRUE(client.started());
    EXPECT_TRUE(IsClientRunning(root, error));
    EXPECT_EQ(error, L"");
    EXPECT_TRUE(IsClientRunning(base / L"gr\\UPDATE", error)) << "any letter case, the update folder too";
  }
  EXPECT_FALSE(IsClientRunning(base / L"missing", error));
  EXPECT_EQ(error, L"Pasta do cliente não está acessível.");
}

}  // namespace
}  // namespace lumvik::launcher
