// LumvikPckTool.exe: the console program the update worker starts to apply a folder of files to
// a staged PCK/PKX package pair, verify a pair against a folder, extract one entry, or compact a
// pair.
#include <string>
#include <vector>

#include "common/fault_line.h"
#include "pcktool/tool.h"

// Armed before every other static object, with the words of the tool's own crash handler.
__attribute__((init_priority(101))) static const lumvik::FaultLineAtStart faultLine(
    {"LumvikPckTool: unexpected native failure", false, lumvik::pcktool::kExitNativeFailure});

int wmain(int argc, wchar_t** argv) {
  if (!lumvik::pcktool::PrepareProcess()) return lumvik::pcktool::kExitError;
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return lumvik::pcktool::RunTool(args);
}
