/*
 * One table checks the predicate in both sets and both encodings. Each case gives a segment, its
 * expected result under kDevices and under kDevicesAndConsoleBuffers, and the wide overload is
 * checked against the kDevices column.
 */
#include "common/device_names.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace lumvik {
namespace {

TEST(ReservedDeviceName, TheWholeSetInBothForms) {
  struct Case {
    const char* segment;
    // consoleBuffer is the result with the console buffers included, so it is also true for every
    // plain device.
    bool device, consoleBuffer;
  } cases[] = {
      {"CON", true, true},          {"con.txt", true, true},
      {"Aux", true, true},          {"nul.tar.gz", true, true},
      {"prn", true, true},          {"COM0", true, true},
      {"com9.dll", true, true},     {"LPT0", true, true},
      {"lpt5.x", true, true},       {"COM\xC2\xB9", true, true},
      {"lpt\xC2\xB2.txt", true, true}, {"LPT\xC2\xB3", true, true},
      {"CON .txt", true, true},     {"nul  ", true, true},
      {"CONIN$", false, true},      {"conout$.log", false, true},
      {"COM10", false, false},      {"console.txt", false, false},
      {"lpt", false, false},        {"COM\xC2\xB4", false, false},
      {"xcon", false, false},       {"", false, false},
      {".con", false, false},       {"CONIN", false, false},
  };
  // ".con" has an empty stem and "console.txt" a seven-letter stem that is not CONOUT$, so both
  // are false in every set.
  for (const Case& c : cases) {
    EXPECT_EQ(IsReservedDeviceName(std::string_view(c.segment), DeviceNames::kDevices), c.device)
        << c.segment;
    EXPECT_EQ(IsReservedDeviceName(std::string_view(c.segment),
                                   DeviceNames::kDevicesAndConsoleBuffers),
              c.consoleBuffer)
        << c.segment;
    EXPECT_EQ(IsReservedDeviceName(std::wstring_view(Utf8ToWide(c.segment)), DeviceNames::kDevices),
              c.device)
        << c.segment;
  }
}

}  // namespace
}  // namespace lumvik
