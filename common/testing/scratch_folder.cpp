#include "common/testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "common/error.h"
#include "common/fileinfo.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik::testing {
namespace {

// Test names may hold "/" (parameterised tests) and get long; a folder name keeps neither.
std::string FolderLabel(std::string_view label) {
  std::string name(label);
  if (name.empty()) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
  }
  if (name.size() > 48) name.resize(48);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) c = '-';
  }
  return name;
}

// Empty when the system names no usable temporary folder.
std::string TempRoot() {
  wchar_t buf[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return {};
  return winpath::Clean(WideToUtf8(std::wstring_view(buf, n)));
}

std::atomic<unsigned> nextScratch{0};

}  // namespace

ScratchFolder::ScratchFolder(std::string_view label) {
  const std::string temp = TempRoot();
  if (temp.empty()) {
    // A relative name would land in the working folder; better no folder and a failed test.
    ADD_FAILURE() << "scratch folder: " << Error::System(GetLastError(), "GetTempPath", "").Text();
    return;
  }
  const std::string base =
      winpath::Join(temp, "lumvik-" + FolderLabel(label) + "-" + std::to_string(GetCurrentProcessId()) + "-");
  // CreateDirectory fails on a name already there, so the folder we get is one nobody else has:
  // a leftover of an earlier process with the same id is skipped, never reused.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path_ = base + std::to_string(nextScratch++);
    if (CreateDirectoryW(Win32Path(path_).c_str(), nullptr)) {
      owned_ = true;
      return;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "scratch folder: " << Error::System(code, "CreateDirectory", path_).Text();
      return;
    }
  }
  ADD_FAILURE() << "scratch folder: every name like " << base << "<n> is taken";
}

ScratchFolder::~ScratchFolder() {
  if (owned_) RemoveTree(path_);
}

std::wstring ScratchFolder::widePath() const { return Utf8ToWide(path_); }

std::string ScratchFolder::operator/(std::string_view rel) const {
  return winpath::Join(path_, winpath::FromSlash(rel));
}

std::vector<std::string> NamesIn(std::string_view dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileW(Win32Path(winpath::Join(dir, "*")).c_str(), &fd));
  if (!find) return names;
  do {
    std::string name = WideToUtf8(fd.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(find.get(), &fd));
  return names;
}

void RemoveTree(std::string_view path) {
  const std::wstring wide = Win32Path(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(wide.c_str());
    return;
  }
  // A link or junction goes as an entry: walking into it would empty its target.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found{};
    UniqueFind search(FindFirstFileW((wide + L"\\*").c_str(), &found));
    if (search) {
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        RemoveTree(winpath::Join(path, WideToUtf8(name)));
      } while (FindNextFileW(search.get(), &found));
    }
  }
  if (!RemoveDirectoryW(wide.c_str())) DeleteFileW(wide.c_str());
}

}  // namespace lumvik::testing
