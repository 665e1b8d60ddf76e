// Scratch folders under the temporary folder for the tests that touch the file system.
#pragma once

#include <windows.h>

#include <string>

#include "common/text.h"

namespace lumvik::game::testing {

// Deletes depth-first: the files, then each subfolder recursively, then the folder itself. Every
// failure is ignored, so a locked file leaves part of the tree in place.
inline void removeTree(const std::string& path) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(Utf8ToWide(path + "\\*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      // Skips the self and parent entries, which would otherwise recurse without end.
      if (name == L"." || name == L"..") continue;
      std::string child = path + "\\" + WideToUtf8(name);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(child);
      } else {
        DeleteFileW(Utf8ToWide(child).c_str());
      }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  RemoveDirectoryW(Utf8ToWide(path).c_str());
}

// A fresh, empty folder named after the test; removed again when the object goes.
class ScratchFolder {
 public:
  // The process id in the name keeps parallel test processes apart. Any leftover folder with the
  // same name is removed before the new one is made.
  explicit ScratchFolder(const std::string& name) {
    wchar_t buf[MAX_PATH];
    // GetTempPathW's result ends in a backslash, so the name is appended directly.
    GetTempPathW(MAX_PATH, buf);
    path_ = WideToUtf8(buf) + "lumvik-game-" + name + "-" + std::to_string(GetCurrentProcessId());
    removeTree(path_);
    CreateDirectoryW(Utf8ToWide(path_).c_str(), nullptr);
  }
  ~ScratchFolder() { removeTree(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool makeFolder(const std::string& path) { return CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr); }

inline bool writeFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS replaces an existing file, and no sharing is allowed while it is open.
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(h);
  // True only when WriteFile succeeded and wrote every byte.
  return ok && wrote == bytes.size();
}

}  // namespace lumvik::game::testing
