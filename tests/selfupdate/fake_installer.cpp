// The release installer's stand-in ("setup.exe"). Its payload is appended to the program
// itself, so the catalog's size and digest cover it:
//   [program][payload][8-byte little-endian payload length]["LVKPAYLD"]
// payload: "<mode>\n" then, per file, "<name>\n<size>\n<bytes>".
// Run as: setup.exe --extract-update <folder>. Modes:
//   ok       writes every file
//   exit3    prints a reason and exits with 3
//   wrong    writes the last file with one byte changed
//   missing  leaves the last file out
//   hang     never ends
//   child    writes every file and leaves a child that appends to <folder>\..\linger.log
//   flood    prints 1 MiB, then exits with 3
// A file whose name starts with "#" is carried but not written (padding for benchmarks).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/testing/file_bytes.h"
#include "common/text.h"

namespace {

std::wstring SelfPath() {
  std::wstring p(32768, L'\0');
  p.resize(GetModuleFileNameW(nullptr, p.data(), static_cast<DWORD>(p.size())));
  return p;
}

void Say(const std::string& text) {
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

int Linger(const std::wstring& log) {
  for (;;) {
    HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD wrote = 0;
      WriteFile(h, "tick\n", 5, &wrote, nullptr);
      CloseHandle(h);
    }
    Sleep(100);
  }
}

void StartChild(const std::wstring& self, const std::wstring& log) {
  std::wstring cmd = L"\"" + self + L"\" --linger \"" + log + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(self.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--linger") return Linger(argv[2]);
  if (argc != 3 || std::wstring(argv[1]) != L"--extract-update") {
    Say("usage: setup.exe --extract-update <folder>\n");
    return 2;
  }
  std::wstring folder = argv[2];
  lumvik::Result<std::string> read = lumvik::testing::ReadWholeFile(SelfPath());
  const std::string image = read.ok() ? std::move(read).value() : std::string();
  if (image.size() < 16 || image.compare(image.size() - 8, 8, "LVKPAYLD") != 0) {
    Say("no payload\n");
    return 4;
  }
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(image[image.size() - 16 + i]);
  std::string payload = image.substr(image.size() - 16 - length, length);
  std::size_t pos = payload.find('\n');
  std::string mode = payload.substr(0, pos);
  ++pos;

  if (mode == "exit3") {
    Say("installer refused: disk on fire\n");
    return 3;
  }
  if (mode == "flood") {
    std::string line(1023, 'f');
    line.push_back('\n');
    for (int i = 0; i < 1024; ++i) Say(line);
    Say("flood end\n");
    return 3;
  }
  if (mode == "hang") {
    Say("hanging\n");
    Sleep(INFINITE);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  struct Entry {
    std::string name, bytes;
  };
  std::vector<Entry> files;
  while (pos < payload.size()) {
    std::size_t a = payload.find('\n', pos);
    std::string name = payload.substr(pos, a - pos);
    std::size_t b = payload.find('\n', a + 1);
    std::size_t size = std::stoull(payload.substr(a + 1, b - a - 1));
    if (name[0] != '#') files.push_back({name, payload.substr(b + 1, size)});
    pos = b + 1 + size;
  }
  if (mode == "missing") files.pop_back();
  if (mode == "wrong") files.back().bytes[0] ^= 1;
  for (const Entry& f : files) {
    if (lumvik::Error e = lumvik::testing::WriteWholeFile(folder + L"\\" + lumvik::Utf8ToWide(f.name), f.bytes)) {
      Say("cannot write " + f.name + ": " + e.Text() + "\n");
      return 5;
    }
  }
  Say("extracted " + std::to_string(files.size()) + " files\n");
  if (mode == "child") {
    std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
    StartChild(SelfPath(), parent + L"\\linger.log");
  }
  return 0;
}
