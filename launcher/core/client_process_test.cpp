#include "launcher/core/client_process.h"

#include <gtest/gtest.h>

#include "launcher/core/client_layout.h"
#include "launcher/core/testing/child_process.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::RunningClient;
using testing::MakeFolders;
using testing::ScratchFolder;

TEST(ClientProcess, Names) {
  for (const wchar_t* name : {L"ZOR.exe", L"zor_x64.EXE", L"zorro.exe", L"Game.exe", L"game_x64.exe",
                              L"GloamClient.exe", L"gloamclient_x64.exe"}) {
    EXPECT_TRUE(IsClientProcessName(name)) << name;
  }
  for (const wchar_t* name : {L"zor.dll", L"azor.exe", L"game2.exe", L"zor.exe.bak", L"LumvikGRUpdateWorker.exe"}) {
    EXPECT_FALSE(IsClientProcessName(name)) << name;
  }
}

TEST(ClientProcess, ImageBelowRootAndImageFolder) {
  struct Case {
    const wchar_t* root;
    const wchar_t* image;
    bool below;
  } cases[] = {
      {L"C:\\Games\\GR", L"c:\\games\\gr\\update\\ZOR.exe", true},
      {L"C:\\Games\\GR", L"C:\\GAMES\\GR\\zor.exe", true},
      {L"C:\\Games\\GR", L"C:\\Games\\GR2\\update\\ZOR.exe", false},
      {L"C:\\Games\\GR", L"C:\\Games\\GR", false},
      {L"C:\\Games\\GR", L"C:\\Games\\ZOR.exe", false},
      // A game folder at a drive root: its canonical root keeps the backslash.
      {L"D:\\", L"D:\\update\\ZOR.exe", true},
      {L"d:\\", L"D:\\ZOR_x64.exe", true},
      {L"D:\\", L"E:\\update\\ZOR.exe", false},
      {L"D:\\", L"D:\\", false},
      {L"C:\\Games\\GR\\", L"C:\\Games\\GR\\update\\ZOR.exe", true},
      {L"C:\\Games\\GR\\", L"C:\\Games\\GR2\\ZOR.exe", false},
      {L"\\\\server\\share", L"\\\\server\\share\\update\\ZOR.exe", true},
      {L"\\\\server\\share", L"\\\\server\\shared\\update\\ZOR.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageBelowRoot(c.root, c.image), c.below) << c.root << " / " << c.image;
  EXPECT_EQ(ImageFolder(L"C:\\ZOR.exe"), L"C:\\");
  EXPECT_EQ(ImageFolder(L"C:\\Games\\ZOR.exe"), L"C:\\Games");
  EXPECT_EQ(ImageFolder(L"C:/Games/ZOR.exe"), L"C:/Games");
  EXPECT_EQ(ImageFolder(L"ZOR.exe"), L"");
}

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
