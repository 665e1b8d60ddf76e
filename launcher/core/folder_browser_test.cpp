#include <gtest/gtest.h>

#include "launcher/core/client_folder.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::MakeFolders;
using testing::ScratchFolder;

// The picker is the window's; what the core makes of its answer is the client root.
TEST(BrowseForClientFolder, ThePickedFolderBecomesTheClientRoot) {
  ScratchFolder game(L"browse");
  ASSERT_TRUE(MakeFolders(game / L"update"));
  const std::wstring root = FinalFolderPath(game.path());
  ASSERT_FALSE(root.empty());
  testing::RecordingWindowServices window;
  HWND owner = reinterpret_cast<HWND>(0x1234);

  window.pickedFolder = game / L"update";  // the update folder stands for its parent
  EXPECT_EQ(BrowseForClientFolder(owner, L"C:\\start"), root);
  ASSERT_EQ(window.pickers.size(), 1u);
  EXPECT_EQ(window.pickers[0].first, owner);
  EXPECT_EQ(window.pickers[0].second, L"C:\\start");

  window.pickedFolder = game / L"missing";  // gone since it was picked
  EXPECT_EQ(BrowseForClientFolder(owner, L""), L"");
  window.pickedFolder.clear();  // cancelled
  EXPECT_EQ(BrowseForClientFolder(owner, L""), L"");
  EXPECT_EQ(window.pickers.size(), 3u);
}

}  // namespace
}  // namespace lumvik::launcher
