#include "common/durable_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fileinfo.h"
#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"

namespace lumvik {
namespace {

// A caller's close step: its failure fails the write unless an earlier one came first, and
// either way the temporary name goes and the target keeps its old bytes.
TEST(ReplaceDurably, ACloseStepsFailureCountsAfterAnEarlierOne) {
  struct Case {
    const char* what;
    bool flushFails;
    bool closeFails;
    const char* error;  // empty: the new bytes are in place
  };
  const Case cases[] = {
      {"all well", false, false, ""},
      {"close fails", false, true, "closed badly"},
      {"flush and close fail", true, true, "flushed badly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchFolder dir;
    const std::string target = dir / "t.txt";
    const std::string temp = dir / "t.tmp";
    ASSERT_OK(testing::WriteWholeFile(target, "old"));
    UniqueFile file(CreateFileW(Win32Path(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    int closes = 0;
    DurableWriteSteps steps;
    if (c.flushFails) steps.flush = [](HANDLE, std::string_view) { return Error::New("flushed badly"); };
    steps.close = [&](HANDLE f, std::string_view) {
      ++closes;
      const bool closed = CloseHandle(f);
      return closed && !c.closeFails ? Error() : Error::New("closed badly");
    };
    Error e = ReplaceDurably(std::move(file), temp, target, "new", steps);
    EXPECT_EQ(e ? e.Text() : "", c.error);
    EXPECT_EQ(closes, 1);
    Result<std::string> now = testing::ReadWholeFile(target);
    ASSERT_OK(now);
    EXPECT_EQ(*now, *c.error ? "old" : "new");
    EXPECT_EQ(testing::NamesIn(dir.path()), std::vector<std::string>{"t.txt"});
  }
}

}  // namespace
}  // namespace lumvik
