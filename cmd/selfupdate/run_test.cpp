#include "cmd/selfupdate/run.h"

#include <gtest/gtest.h>

#include <string>

#include "common/build_settings.h"
#include "cmd/selfupdate/pipe_test_support.h"
#include "common/handles.h"

namespace lumvik::selfupdate {
namespace {

using testing::DrainPipe;

TEST(ModulePath, WholePathOrAnError) {
  Result<std::string> whole = ModulePath(nullptr);
  ASSERT_TRUE(whole.ok()) << whole.error().Text();
  EXPECT_EQ(whole->substr(whole->size() - 4), ".exe") << *whole;
  // A buffer that only the start of the path fits gives no path at all.
  Result<std::string> cut = ModulePath(nullptr, static_cast<DWORD>(whole->size()));
  ASSERT_FALSE(cut.ok()) << *cut;
  EXPECT_EQ(cut.error().Text(), "cannot find own executable: path longer than " +
                                    std::to_string(whole->size() - 1) + " characters");
  EXPECT_TRUE(ModulePath(nullptr, static_cast<DWORD>(whole->size() + 1)).ok());
  Result<std::string> none = ModulePath(reinterpret_cast<HMODULE>(0x10), 32768);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text().rfind("cannot find own executable: ", 0), 0u) << none.error().Text();
}

// Without its own path a run fails before the root is looked at (no CACHE line, so no
// apply-error.txt); the version answer does not need the path.
TEST(Main, UnknownOwnPathFailsEveryModeButVersion) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 1 << 16));
  UniqueHandle reader(r), writer(w);
  Report report(w);
  const Error why = Error::New("cannot find own executable: path longer than 32767 characters");
  EXPECT_EQ(Main({"--mode", "check", "--root", "C:\\nowhere"}, why, report, nullptr), kExitFailure);
  EXPECT_EQ(DrainPipe(r), "ERROR\t" + why.Text() + "\n");
  EXPECT_EQ(Main({"--mode", "apply"}, why, report, nullptr), kExitFailure);
  EXPECT_EQ(DrainPipe(r), "ERROR\t" + why.Text() + "\n");
  EXPECT_EQ(Main({"--mode", "version"}, why, report, nullptr), kExitSuccess);
  EXPECT_EQ(DrainPipe(r), std::string(build::kLauncherVersionUtf8) + "\n");
}

}  // namespace
}  // namespace lumvik::selfupdate
