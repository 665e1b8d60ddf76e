/*
 * Checks ParseOptions against its defaults, each accepted option form, the stop at the first
 * argument that is not an option, and the exact failure text for each refused input.
 */
#include "cmd/selfupdate/options.h"

#include <gtest/gtest.h>

namespace lumvik::selfupdate {
namespace {

TEST(Options, FormsDefaultsAndRefusals) {
  ParsedOptions d = ParseOptions({});
  EXPECT_EQ(d.options.mode, "rescue");
  EXPECT_EQ(d.options.lang, "pt");
  EXPECT_EQ(d.options.parent, 0);
  EXPECT_TRUE(d.options.root.empty());

  ParsedOptions all = ParseOptions({"-mode", "check", "--root", "C:\\L", "-parent=42", "--config=C:\\c.ini",
                                    "--lang", "es"});
  ASSERT_TRUE(all.failure.empty()) << all.failure;
  EXPECT_EQ(all.options.mode, "check");
  EXPECT_EQ(all.options.root, "C:\\L");
  EXPECT_EQ(all.options.parent, 42);
  EXPECT_EQ(all.options.config, "C:\\c.ini");
  EXPECT_EQ(all.options.lang, "es");

  // parsing stops at the first argument that is not an option
  ParsedOptions stop = ParseOptions({"--mode", "check", "extra", "--mode", "download"});
  EXPECT_EQ(stop.options.mode, "check");
  EXPECT_TRUE(stop.failure.empty());
  // A lone -- ends the options, so the later --mode is never read and the default rescue stays.
  EXPECT_EQ(ParseOptions({"--", "--mode", "check"}).options.mode, "rescue");

  struct Row {
    std::vector<std::string> args;
    const char* failure;
  } rows[] = {
      {{"--bogus", "1"}, "flag provided but not defined: -bogus"},
      {{"--parent", "x"}, "invalid value \"x\" for flag -parent: parse error"},
      {{"--parent=99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -parent: parse error"},
      {{"--mode"}, "flag needs an argument: -mode"},
      {{"---mode", "x"}, "bad flag syntax: ---mode"},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseOptions(r.args).failure, r.failure);
  EXPECT_TRUE(ParseOptions({"-h"}).help);
  EXPECT_TRUE(ParseOptions({"--help"}).help);
  EXPECT_EQ(ParseOptions({"--mode=version"}).options.mode, "version");
}

}  // namespace
}  // namespace lumvik::selfupdate
