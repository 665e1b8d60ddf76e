/*
 * Checks that Lock holds the lock file exclusively and refuses a second holder in the same process
 * with a sharing violation. After release it leaves an empty regular file behind, and the lock can
 * be taken again. A second test covers a folder at the lock path and empty, relative and missing
 * roots, the last without creating anything.
 */
#include <gtest/gtest.h>

#include "common/fileinfo.h"
#include "common/folders.h"
#include "common/testing/expect_ok.h"
#include "common/testing/scratch_folder.h"
#include "internal/game/game.h"

namespace lumvik::game {
namespace {

using lumvik::testing::ScratchFolder;

TEST(Lock, HeldExclusivelyAndTheFileStays) {
  ScratchFolder root;
  const std::string file = root.path() + "\\.lumvik-launcher.lock";
  Result<InstallLock> first = Lock(root.path());
  ASSERT_OK(first);
  EXPECT_TRUE(first->held());

  // Not re-entrant: a second holder in this very process is refused at once.
  Result<InstallLock> second = Lock(root.path() + "\\");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Text().rfind("instalação em uso ou bloqueio indisponível: open ", 0), 0u)
      << second.error().Text();
  EXPECT_TRUE(second.error().IsSystem(ERROR_SHARING_VIOLATION)) << second.error().Text();

  first->releaseInstallLock();
  first->releaseInstallLock();  // harmless
  EXPECT_FALSE(first->held());
  Result<FileInfo> info = LinkStatus(file);
  ASSERT_OK(info);
  EXPECT_TRUE(info->isRegular());
  // Nothing writes to the lock file, so it stays at zero bytes after use.
  EXPECT_EQ(info->size, 0u);

  Result<InstallLock> again = Lock(root.path());
  EXPECT_OK(again);
}

TEST(Lock, RefusesWhatIsNoFileAndBadRoots) {
  ScratchFolder root;
  ASSERT_OK(CreateFolderChain(root / ".lumvik-launcher.lock"));
  Result<InstallLock> l = Lock(root.path());
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().Text(), "arquivo de bloqueio inválido");

  EXPECT_EQ(Lock("").error().Text(), "configure a raiz absoluta da instalação");
  EXPECT_EQ(Lock("jogo").error().Text(), "configure a raiz absoluta da instalação");
  Result<InstallLock> missing = Lock(root.path() + "\\missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text().rfind("raiz da instalação: ", 0), 0u) << missing.error().Text();
  EXPECT_TRUE(missing.error().IsNotFound());
  // The missing root is refused before any lock file or folder could be made under it.
  EXPECT_FALSE(LinkStatus(root.path() + "\\missing").ok());  // nothing was created
}

}  // namespace
}  // namespace lumvik::game
