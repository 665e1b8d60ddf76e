#include "internal/selfupdate/platform_copy.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/fileinfo.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/fault_seam.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

namespace {

constexpr DWORD kCopyBuffer = 1 << 20;

// Copies every byte and flushes; the first failure wins.
Error copyBytes(HANDLE from, std::string_view source, HANDLE to, std::string_view temp) {
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), kCopyBuffer, &got, nullptr)) {
      return Error::System(GetLastError(), "read", source);
    }
    if (got == 0) break;
    DWORD done = 0;
    while (done < got) {
      DWORD wrote = 0;
      if (!seam::Write(to, buffer.data() + done, got - done, &wrote, temp)) {
        return Error::System(GetLastError(), "write", temp);
      }
      done += wrote;
    }
  }
  if (!seam::Flush(to, temp)) return Error::System(GetLastError(), "flush", temp);
  return Error();
}

}  // namespace

Error CopyThrough(std::string_view source, std::string_view target, std::string_view tempFolder,
                  std::string_view prefix) {
  if (Error e = NoLinks(source)) return e;
  if (Error e = NoLinks(target)) return e;
  UniqueFile from(CreateFileW(Win32Path(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!from) return Error::System(GetLastError(), "open", source);
  if (Error e = MakeFolders(winpath::Dir(target))) return e;
  if (Error e = MakeFolders(tempFolder)) return e;
  std::string temp;
  UniqueFile to;
  for (int attempt = 0; attempt < 16 && !to; ++attempt) {
    temp = TemporaryName(tempFolder, prefix);
    if (Error e = NoLinks(temp)) return e;
    to.reset(seam::CreateForWriting(temp, GENERIC_WRITE, 0, CREATE_NEW));
    if (!to && GetLastError() != ERROR_FILE_EXISTS) return Error::System(GetLastError(), "create", temp);
  }
  if (!to) return Error::System(GetLastError(), "create", temp);
  Error failure = copyBytes(from.get(), source, to.get(), temp);
  if (!CloseHandle(to.release()) && !failure) failure = Error::System(GetLastError(), "close", temp);
  if (!failure) failure = Replace(temp, target);
  if (failure) RemoveFile(temp);  // after a rename there is nothing left to remove
  return failure;
}

Error RemoveStaleTemporaries(std::string_view folder, std::initializer_list<std::string_view> prefixes) {
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileW(Win32Path(winpath::Join(folder, "*")).c_str(), &fd));
  if (!find) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Error();
    return Error::System(code, "list", folder);
  }
  std::vector<std::string> stale;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = WideToUtf8(fd.cFileName);
    for (std::string_view p : prefixes) {
      if (name.compare(0, p.size(), p) == 0) stale.push_back(winpath::Join(folder, name));
    }
  } while (FindNextFileW(find.get(), &fd));
  for (const std::string& path : stale) {
    if (Error e = RemoveFile(path)) return e;
  }
  return Error();
}

}  // namespace lumvik::selfupdate
