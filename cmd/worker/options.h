// The worker command line: the option parser's rules, every check in its order with its exact
// message, and the URL and pin rules that the publication fetch applies again.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "common/url.h"

namespace lumvik::worker {

struct Options {
  std::string mode;
  std::string root;
  std::string manifest;
  std::string pin;
  std::string architecture;
  std::string cancelFile;
  std::string pauseFile;
  std::string catalog;
};

// Arguments after the program name, as UTF-8.
Result<Options> parseOptions(const std::vector<std::string>& arguments);

// The address rule for catalog and manifest URLs.
Result<Url> trustedURL(const std::string& text);
// 64 characters, each 0-9 or a-f.
bool validPin(std::string_view text);

}  // namespace lumvik::worker
