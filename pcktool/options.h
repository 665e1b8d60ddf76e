// The package tool's command line: exact, case-sensitive options, each value option at most
// once, "--progress" any number of times.
#pragma once

#include <string>
#include <vector>

namespace lumvik::pcktool {

struct ToolOptions {
  std::wstring mode;    // "apply", "verify" or "extract"
  std::wstring prefix;  // safe relative path with backslashes
  std::wstring source;  // verbatim
  std::wstring entry;   // verbatim
  std::wstring output;  // verbatim
  std::wstring pack;    // canonical absolute path of the .pck
  bool create = false;
  bool compact = false;
  bool progress = false;
};

// args excludes the program name. Raises ToolError with the command-line messages.
ToolOptions ParseOptions(const std::vector<std::wstring>& args);

// The usage text (seven lines) for this build's algorithm number.
std::string UsageText(int algorithm);

// Whether the arguments ask for the usage: none, or exactly "--help" or "-h".
bool WantsUsage(const std::vector<std::wstring>& args);

}  // namespace lumvik::pcktool
