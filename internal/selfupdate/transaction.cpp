#include "internal/selfupdate/transaction.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <map>
#include <vector>

#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/catalog.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

namespace {

Result<std::string> localAppData() {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  if (FAILED(hr)) {
    CoTaskMemFree(path);
    return Errorf("local application data folder: %w", Error::System(static_cast<DWORD>(hr)));
  }
  std::string out = WideToUtf8(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

Result<std::string> Root(std::string_view text) {
  Result<std::string> abs = AbsolutePath(text);
  if (!abs.ok()) return abs.error();
  std::string root = winpath::Clean(*abs);
  if (winpath::Dir(root) == root || root == std::string(winpath::VolumeName(root)) + "\\") {
    return Error::New("installation root cannot be a volume");
  }
  if (Error e = NoLinks(root)) return e;
  if (!LinkStatus(winpath::Join(root, "LumvikGRLauncherRecovery.exe")).ok()) {
    return Error::New("recovery component is missing; reinstall launcher");
  }
  return root;
}

std::string CacheKey(std::string_view root) {
  Sha256Digest d = Sha256Of(ToLower(winpath::Clean(root)));
  return HexLower(d.data(), 8);
}

Result<std::string> Cache(std::string_view root) {
  Result<std::string> base = localAppData();
  if (!base.ok()) return base.error();
  std::string path = winpath::Join(winpath::Join(*base, "LumvikGRLauncher\\self-updates"), CacheKey(root));
  if (Error e = NoLinks(path)) return e;
  if (Error e = MakeFolders(path)) return e;
  return path;
}

std::string Tx(std::string_view root) { return winpath::Join(root, ".lumvik-launcher-update"); }

bool Failed(std::string_view root, const Catalog& catalog) {
  Result<std::string> bytes = Read(winpath::Join(Tx(root), "failed.json"), 4096);
  if (!bytes.ok()) return false;
  std::map<std::string, std::string> record;
  if (Decode(*bytes, &record)) return false;
  return record["sha256"] == catalog.SHA256 && record["version"] == catalog.Version;
}

Error Copy(std::string_view source, std::string_view target) {
  if (Error e = NoLinks(source)) return e;
  if (Error e = NoLinks(target)) return e;
  UniqueFile in(CreateFileW(Win32Path(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) return Error::System(GetLastError(), "open", source);
  std::string folder = winpath::Dir(target);
  if (Error e = MakeFolders(folder)) return e;
  std::string temp = TemporaryName(folder, ".copy-");
  UniqueFile out(CreateFileW(Win32Path(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return Error::System(GetLastError(), "create", temp);
  Error failure;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      failure = Error::System(GetLastError(), "read", source);
      break;
    }
    if (got == 0) break;
    DWORD wrote = 0;
    if (!WriteFile(out.get(), buffer.data(), got, &wrote, nullptr) || wrote != got) {
      failure = Error::System(GetLastError(), "write", temp);
      break;
    }
  }
  if (!failure && !FlushFileBuffers(out.get())) failure = Error::System(GetLastError(), "flush", temp);
  HANDLE h = out.release();
  if (!CloseHandle(h) && !failure) failure = Error::System(GetLastError(), "close", temp);
  if (!failure) failure = Replace(temp, target);
  DeleteFileW(Win32Path(temp).c_str());
  return failure;
}

}  // namespace lumvik::selfupdate
