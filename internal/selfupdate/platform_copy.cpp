/*
 * Copies a file onto its target through a temporary file that is flushed and then renamed.
 * CopyThrough reads through the per-thread buffer FileBuffer keeps and writes through a TempFile,
 * which deletes itself unless committed. RemoveStaleTemporaries sweeps away such files that an
 * earlier run left.
 */
#include "internal/selfupdate/platform_copy.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/fileinfo.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

namespace {

// 1 << 20 = 1,048,576 bytes, the size of each ReadFile request.
constexpr DWORD kCopyBuffer = 1 << 20;

}  // namespace

std::vector<char>& FileBuffer() {
  // thread_local, so the buffer is allocated on a thread's first call, freed when that thread
  // ends, and never shared between threads.
  thread_local std::vector<char> buffer(kCopyBuffer);
  return buffer;
}

Error CopyThrough(std::string_view source, std::string_view target, std::string_view tempFolder,
                  std::string_view prefix) {
  if (Error e = NoLinks(source)) return e;
  if (Error e = NoLinks(target)) return e;
  // Shared for reading only, so no other process can write the source during the copy.
  UniqueFile from(CreateFileW(Win32Path(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!from) return Error::System(GetLastError(), "open", source);
  if (Error e = MakeFolders(winpath::Dir(target))) return e;
  if (Error e = MakeFolders(tempFolder)) return e;
  // Checked only after MakeFolders, once the temporary folder surely exists.
  if (Error e = NoLinks(tempFolder)) return e;
  // The temporary file removes itself on every way out but the final rename.
  Result<TempFile> temp = TempFile::Create(tempFolder, prefix);
  if (!temp.ok()) return temp.error();
  std::vector<char>& buffer = FileBuffer();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from.get(), buffer.data(), kCopyBuffer, &got, nullptr)) {
      return Error::System(GetLastError(), "read", source);
    }
    // A successful read of zero bytes is end of file.
    if (got == 0) break;
    if (Error e = temp->Write(buffer.data(), got)) return e;
  }
  if (Error e = temp->FlushAndClose()) return e;
  return temp->CommitTo(target);
}

std::vector<Error> RemoveStaleTemporaries(std::string_view folder,
                                          std::initializer_list<std::string_view> prefixes) {
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileW(Win32Path(winpath::Join(folder, "*")).c_str(), &fd));
  if (!find) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return {Error::System(code, "list", folder)};
  }
  std::vector<std::string> stale;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = WideToUtf8(fd.cFileName);
    for (std::string_view p : prefixes) {
      // A name matching two prefixes is listed twice. The second RemoveFile finds it gone and
      // counts that as success.
      if (name.compare(0, p.size(), p) == 0) stale.push_back(winpath::Join(folder, name));
    }
  } while (FindNextFileW(find.get(), &fd));
  std::vector<Error> left;
  for (const std::string& path : stale) {
    if (Error e = RemoveFile(path)) left.push_back(std::move(e));
  }
  return left;
}

}  // namespace lumvik::selfupdate
