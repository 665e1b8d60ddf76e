#include "launcher/core/check_outcome.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace lumvik::launcher {
namespace {

TEST(CheckOutcome, EachRowOfTheTable) {
  struct Case {
    const char* output;
    std::uint32_t exitCode;
    bool counted;
    const wchar_t* result;
    const wchar_t* version;
    bool updateAvailable;
  };
  const Case cases[] = {
      {"CHECK\t1.0.0.1\t\n", 0, true, L"versionAvailable", L"1.0.0.1", true},
      {"CHECK\t1.0.0.2\t1.0.0.1\n", 0, true, L"updateFound", L"1.0.0.2", true},
      {"CHECK\t1.0.0.1\t1.0.0.1\n", 0, true, L"upToDate", L"1.0.0.1", false},
      {"CHECK\t1.0.0.1\t1.0.0.2\n", 0, true, L"newerLocal", L"1.0.0.1", false},
      {"CHECK\t1.2\t1.2.3\n", 0, true, L"updateFound", L"1.2", true},  // fallback 1
      {"CHECK\t1.0.0.2\t1.0.0.1\n", 1, false, L"", L"", false},         // exit code 1
      {"ERROR\tfalhou\n", 1, false, L"", L"", false},
      {"CHECK\t1.0.0.2\n", 0, false, L"", L"", false},                  // too few fields
      {"check\t1\t\n", 0, false, L"", L"", false},
      {"", 0, false, L"", L"", false},
      // The last counting line wins; a line without LF at the end still counts.
      {"CHECK\t2.0.0.0\t\nCHECK\t1.0.0.0\t1.0.0.0", 0, true, L"upToDate", L"1.0.0.0", false},
      // CR stays in the last field, so "1.0.0.0\r" against "1.0.0.0" is still equal (the digit
      // read stops at the CR).
      {"CHECK\t1.0.0.0\t1.0.0.0\r\n", 0, true, L"upToDate", L"1.0.0.0", false},
  };
  for (const Case& c : cases) {
    CheckOutcome o = ReadCheckOutcome(c.output, c.exitCode);
    SCOPED_TRACE(Quote(c.output));
    EXPECT_EQ(o.counted, c.counted);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.availableVersion, c.version);
    EXPECT_EQ(o.updateAvailable, c.updateAvailable);
  }
}

}  // namespace
}  // namespace lumvik::launcher
