// The self-updater's command line: five options, written -name value, --name value,
// -name=value or --name=value; parsing stops at the first argument that is not an option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumvik::selfupdate {

struct Options {
  std::string mode = "rescue";
  std::string root;
  std::int64_t parent = 0;
  std::string config;
  std::string lang = "pt";
};

struct ParsedOptions {
  Options options;
  bool help = false;         // -h or -help: usage, exit code 0
  std::string failure;       // the parser's message: usage, exit code 2
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);
std::string Usage(const std::string& program);

}  // namespace lumvik::selfupdate
