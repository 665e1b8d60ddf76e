// Stand-in for the package tool in the tests of the worker's tool runner. It does what the file
// "fake.txt" in its --source folder says, one directive per line:
//   out <text> / err <text>   the text and a line feed on standard output / error
//   raw <n>                   n bytes "x" on standard output, no line feed
//   lines <n> <length>        n lines of that many bytes on standard error, written in 64 KiB
//                             pieces (so lines straddle the reader's reads, and a loaded Wine
//                             host is not asked for one call per line)
//   sleep <ms>                waits
//   exit <code>               ends with that code (the default is 0)
//   report                    writes "report-<mode>.txt" beside fake.txt: its arguments, one a
//                             line, then what its standard handles are
// Every run first appends its mode and a line feed to "runs.txt" beside fake.txt.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/handle_type.h"
#include "common/text.h"

namespace {

void write(HANDLE h, const std::string& bytes) {
  DWORD wrote = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(lumvik::WideToUtf8(argv[i]));
  std::string mode, source;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--mode") mode = args[i + 1];
    if (args[i] == "--source") source = args[i + 1];
  }
  std::ofstream(source + "\\runs.txt", std::ios::app | std::ios::binary) << mode << "\n";

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  std::ifstream script(source + "\\fake.txt");
  std::string line;
  int code = 0;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    if (verb == "out") {
      write(out, rest + "\n");
    } else if (verb == "err") {
      write(err, rest + "\n");
    } else if (verb == "raw") {
      write(out, std::string(std::stoul(rest), 'x'));
    } else if (verb == "lines") {
      std::size_t n = 0, length = 0;
      words >> n >> length;
      const std::string one = std::string(length, 'e') + "\n";
      std::string piece;
      for (std::size_t i = 0; i < n; ++i) {
        piece += one;
        if (piece.size() >= 65536 || i + 1 == n) {
          write(err, piece);
          piece.clear();
        }
      }
    } else if (verb == "sleep") {
      Sleep(static_cast<DWORD>(std::stoul(rest)));
    } else if (verb == "exit") {
      code = std::stoi(rest);
    } else if (verb == "report") {
      std::ofstream report(source + "\\report-" + mode + ".txt", std::ios::binary);
      for (const std::string& a : args) report << "arg " << a << "\n";
      report << "stdin " << lumvik::testing::HandleTypeName(GetStdHandle(STD_INPUT_HANDLE)) << "\n";
      report << "stdout " << lumvik::testing::HandleTypeName(out) << "\n";
      report << "one pipe " << (out == err ? "yes" : "no") << "\n";
      wchar_t folder[MAX_PATH];
      GetCurrentDirectoryW(MAX_PATH, folder);
      report << "folder " << lumvik::WideToUtf8(folder) << "\n";
    }
  }
  return code;
}
