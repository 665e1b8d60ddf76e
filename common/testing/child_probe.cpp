// The child of the child-process tests. What it prints goes to its standard output:
//   child_probe args <a>...        each argument as the C run-time split it, in UTF-8, each
//                                  followed by a NUL byte
//   child_probe report             "stdin <type>", "stdout <type>", "one pipe yes|no", "folder
//                                  <current folder>", then "handle <hex> open|closed" for each
//                                  handle value (hexadecimal, one a line) in "handles.txt" of its
//                                  current folder; ends with exit code 7
//   child_probe wait               says "ready" and sleeps until it is ended
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/testing/handle_type.h"
#include "common/text.h"

namespace {

void Write(const std::string& bytes) {
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"args") {
    std::string out;
    for (int i = 2; i < argc; ++i) {
      out += lumvik::WideToUtf8(argv[i]);
      out += '\0';
    }
    Write(out);
    return 0;
  }
  if (mode == L"report") {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string text = std::string("stdin ") + lumvik::testing::HandleTypeName(GetStdHandle(STD_INPUT_HANDLE)) + "\n";
    text += std::string("stdout ") + lumvik::testing::HandleTypeName(out) + "\n";
    const bool onePipe = out == GetStdHandle(STD_ERROR_HANDLE);
    text += std::string("one pipe ") + (onePipe ? "yes" : "no") + "\n";
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    text += "folder " + lumvik::WideToUtf8(folder) + "\n";
    if (FILE* list = _wfopen(L"handles.txt", L"rb")) {
      char value[32];
      while (std::fscanf(list, "%31s", value) == 1) {
        const ULONG_PTR number = std::strtoull(value, nullptr, 16);
        const auto h = reinterpret_cast<HANDLE>(number);
        DWORD flags = 0;
        const bool open = GetHandleInformation(h, &flags);
        text += std::string("handle ") + value + (open ? " open\n" : " closed\n");
      }
      std::fclose(list);
    }
    Write(text);
    return 7;
  }
  if (mode == L"wait") {
    Write("ready\n");
    Sleep(INFINITE);
  }
  return 2;
}
