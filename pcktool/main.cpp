// LumvikPckTool.exe: the console program the update worker starts to apply a folder of files to
// a staged PCK/PKX package pair, verify a pair against a folder, extract one entry, or compact a
// pair.
#include <string>
#include <vector>

#include "pcktool/tool.h"

int wmain(int argc, wchar_t** argv) {
  lumvik::pcktool::PrepareProcess();
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return lumvik::pcktool::RunTool(args);
}
