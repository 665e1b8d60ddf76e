/*
 * Checks that missing levels pass checkRoot, and that a file, whether it is the root itself or one
 * of its ancestors, is named in the refusal.
 */
#include "cmd/worker/client_checks.h"

#include <gtest/gtest.h>

#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"

namespace lumvik::worker {
namespace {

using lumvik::testing::ScratchFolder;
using lumvik::testing::WriteWholeFile;

TEST(CheckRoot, MissingLevelsPassAndFilesAreNamed) {
  ScratchFolder dir;
  const std::string file = dir / "file";
  ASSERT_OK(WriteWholeFile(file, ""));

  EXPECT_OK(checkRoot(dir.path()));
  EXPECT_OK(checkRoot(dir / "not/yet/there"));
  // The message names the level that is a file, not the path that was checked.
  EXPECT_EQ(checkRoot(file + "\\game").Text(),
            "raiz contém link/junction ou componente que não é pasta: " + file);
  EXPECT_EQ(checkRoot(file).Text(), "raiz contém link/junction ou componente que não é pasta: " + file);
}

}  // namespace
}  // namespace lumvik::worker
