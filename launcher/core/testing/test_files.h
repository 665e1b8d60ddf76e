// File-system helpers for the launcher core's tests: small file reads and writes, and the
// paths of the build's programs and client fixtures.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/testing/wait_for.h"
#include "common/text.h"
#include "launcher/core/testing/kill_points.h"

namespace lumvik::launcher::testing {

using lumvik::testing::WaitFor;

// The shared scratch folder (a fresh, empty folder named after its label or the test, removed
// again when the object goes), with the wide paths the launcher's code takes.
class ScratchFolder : public lumvik::testing::ScratchFolder {
 public:
  explicit ScratchFolder(std::wstring_view label = {})
      : lumvik::testing::ScratchFolder(WideToUtf8(label)) {}
  std::wstring path() const { return widePath(); }
  std::wstring operator/(std::wstring_view name) const { return widePath() + L"\\" + std::wstring(name); }
};

inline bool MakeFolders(const std::wstring& path) {
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes the file whole, making its folders first.
inline bool PutFile(const std::wstring& path, const std::string& bytes) {
  std::size_t slash = path.find_last_of(L'\\');
  if (slash != std::wstring::npos) MakeFolders(path.substr(0, slash));
  return lumvik::testing::WriteWholeFile(path, bytes).ok();
}

// The whole file, or "<missing>" when it cannot be read.
inline std::string FileBytes(const std::wstring& path) {
  Result<std::string> bytes = lumvik::testing::ReadWholeFile(path);
  return bytes.ok() ? std::move(bytes).value() : "<missing>";
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The build folder: the test programs lie in its "tests-bin".
inline std::wstring BuildFolder() {
  wchar_t self[MAX_PATH];
  std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  for (int i = 0; i < 2; ++i) path = path.substr(0, path.find_last_of(L'\\'));
  return path;
}
inline std::wstring ProgramPath(const std::wstring& name) { return BuildFolder() + L"\\bin\\" + name; }
inline std::wstring TestProgramPath(const std::wstring& name) { return BuildFolder() + L"\\tests-bin\\" + name; }
// arch "x64" or "x86": the client stand-ins of tests/fixtures/client.
inline std::wstring ClientFixture(const std::wstring& arch, const std::wstring& name) {
  return BuildFolder() + L"\\fixtures\\client\\" + arch + L"\\" + name;
}

// What the recording client stand-in (fixtures/client recorder.exe) wrote to record: its command
// line and working folder, as UTF-16 text, once it has written them; "<missing>" when it never
// did within 20 s.
inline std::wstring WaitForLaunchRecord(const std::wstring& record) {
  WaitFor([&] { return Exists(record); });
  const std::string bytes = FileBytes(record);
  if (bytes == "<missing>") return L"<missing>";
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

// A complete client of both architectures' data below root: data\realm.data and resources.
inline void MakeClientData(const std::wstring& root) {
  PutFile(root + L"\\data\\realm.data", "realm");
  MakeFolders(root + L"\\resources");
}

}  // namespace lumvik::launcher::testing
