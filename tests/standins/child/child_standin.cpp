// Stand-in child: runs a list of steps, one per line, from "<own name without .exe>.steps"
// beside the program, or else from the arguments after "--steps" (one step per argument).
// Whatever the arguments, it can record them, so a copy under a real program's name shows
// exactly what the launcher passed. Steps:
//   print <text>        the text and LF on standard output (\t \r \n \\ \xHH unescaped)
//   raw <text>          the same without the LF
//   fill <count>        count bytes "0123456789" repeating, no LF
//   sleep <ms>
//   touch <path>        create an empty file (a sign that the step was reached)
//   waitwhile <path>    poll every 10 ms while the path exists
//   waitfor <path>      poll every 10 ms until the path exists
//   record <path>       write the raw command line, then each argv entry, one per line (UTF-8)
//   pid <path>          write the process id
//   spawn <steps>       start this program again with "--steps" and the steps split at " ; ",
//                       inheriting handles (the grandchild shares our output pipe)
//   exit <code>         end with that code (the default after the last step is 0)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 'x' && i + 2 < text.size() + 0) {
      out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

void WriteOut(const std::string& bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::size_t at = 0;
  while (at < bytes.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
    if (!WriteFile(out, bytes.data() + at, chunk, &wrote, nullptr) || wrote == 0) return;
    at += wrote;
  }
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Written beside and renamed, so a test that polls for the file never reads it half made.
void WriteFileText(const std::wstring& path, const std::string& text) {
  std::wstring temporary = path + L".partial";
  HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  CloseHandle(h);
  MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::wstring SelfPath() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, n);
}

// Quoting for our own re-start only (the launcher's quoting is what the tests examine).
std::wstring Quoted(const std::wstring& text) {
  std::wstring q = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') { ++slashes; continue; }
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    q += c;
    slashes = 0;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

void Spawn(const std::string& steps) {
  std::wstring line = Quoted(SelfPath()) + L" --steps";
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = steps.find(" ; ", start);
    line += L" " + Quoted(lumvik::Utf8ToWide(steps.substr(start, sep == std::string::npos ? sep : sep - start)));
    if (sep == std::string::npos) break;
    start = sep + 3;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

std::vector<std::string> StepsFromFile(const std::wstring& path) {
  std::vector<std::string> steps;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return steps;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(h);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') steps.push_back(line);
    start = end + 1;
  }
  return steps;
}

int RunStep(const std::string& step, int argc, wchar_t** argv, bool& stop) {
  std::size_t space = step.find(' ');
  std::string verb = step.substr(0, space);
  std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
  std::wstring warg = lumvik::Utf8ToWide(arg);
  if (verb == "print") WriteOut(Unescape(arg) + "\n");
  else if (verb == "raw") WriteOut(Unescape(arg));
  else if (verb == "fill") {
    std::string bytes(std::strtoull(arg.c_str(), nullptr, 10), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('0' + i % 10);
    WriteOut(bytes);
  } else if (verb == "sleep") Sleep(static_cast<DWORD>(std::strtoul(arg.c_str(), nullptr, 10)));
  else if (verb == "touch") WriteFileText(warg, "");
  else if (verb == "waitwhile") { while (Exists(warg)) Sleep(10); }
  else if (verb == "waitfor") { while (!Exists(warg)) Sleep(10); }
  else if (verb == "record") {
    std::string text = lumvik::WideToUtf8(GetCommandLineW()) + "\n";
    for (int i = 0; i < argc; ++i) text += lumvik::WideToUtf8(argv[i]) + "\n";
    WriteFileText(warg, text);
  } else if (verb == "pid") WriteFileText(warg, std::to_string(GetCurrentProcessId()));
  else if (verb == "spawn") Spawn(arg);
  else if (verb == "exit") {
    stop = true;
    return static_cast<int>(std::strtoul(arg.c_str(), nullptr, 10));
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  std::vector<std::string> steps;
  std::wstring self = SelfPath();
  std::wstring stepsFile = self.substr(0, self.size() - (self.size() >= 4 ? 4 : 0)) + L".steps";
  bool fromArguments = argc >= 2 && std::wstring(argv[1]) == L"--steps";
  if (fromArguments) {
    for (int i = 2; i < argc; ++i) steps.push_back(lumvik::WideToUtf8(argv[i]));
  } else {
    steps = StepsFromFile(stepsFile);
  }
  for (const std::string& step : steps) {
    bool stop = false;
    int code = RunStep(step, argc, argv, stop);
    if (stop) return code;
  }
  return 0;
}
