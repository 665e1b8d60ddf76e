/*
 * Gives the self-updater's tests file helpers that assert on failure, a way to start the probe
 * program as a second process, and signing fixtures. StartProbe returns only after the child wrote
 * "ready", so the file it holds is open by then, and Probe kills that child when it goes out of
 * scope. Sign, MakeEnvelope and GoodCatalogJson build signed catalog envelopes from the tests' key
 * pair.
 */
#include "internal/selfupdate/test_support.h"

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "common/fileinfo.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate::testing {

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file; share mode 0 keeps others out while writing.
  UniqueFile f(CreateFileW(Win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(f.valid()) << path;
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
}

std::string ReadFileBytes(const std::string& path) {
  UniqueFile f(CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Any failure to open, not only a missing file, yields the "<missing>" text.
  if (!f) return "<missing>";
  std::string out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(f.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// True only when LinkStatus succeeds, so an error of any kind counts as absent.
bool Exists(const std::string& path) { return LinkStatus(path).ok(); }

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  UniqueFind find(FindFirstFileW(Win32Path(winpath::Join(path, "*")).c_str(), &fd));
  // A folder that cannot be listed gives an empty list.
  if (!find) return names;
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(WideToUtf8(n));
  } while (FindNextFileW(find.get(), &fd));
  return names;
}

std::string TestProgramFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return winpath::Dir(WideToUtf8(self));
}

Probe::~Probe() {
  if (process) {
    // Exit code 1, then waits at most 5 s so the handles the probe holds are gone before the test
    // continues.
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
  }
}

void StartProbe(Probe& probe, const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &inherit, 0));
  UniqueHandle reader(r), writer(w);
  // Only the write end is inherited; the reader stays with this process.
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring cmd = Utf8ToWide(JoinArguments(all, Quoting::kWhereNeeded));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = w;
  si.hStdError = w;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(Utf8ToWide(program).c_str(), cmd.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &si, &pi))
      << program;
  CloseHandle(pi.hThread);
  probe.process.reset(pi.hProcess);
  probe.pid = pi.dwProcessId;
  // Closing this process's write end leaves the child as the only writer, so a probe that dies
  // without writing ends the read below with a failure instead of a hang.
  writer.reset();
  char buffer[16];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(r, buffer, sizeof buffer, &got, nullptr));
  // The probe writes "ready\n" in one call, so a single read is expected to return it whole.
  ASSERT_EQ(std::string(buffer, got), "ready\n");
}

}  // namespace lumvik::selfupdate::testing

#include <gcrypt.h>

#include "common/build_settings.h"
#include "internal/selfupdate/signature.h"

namespace lumvik::selfupdate::testing {

std::string FromHex(const std::string& hex) {
  std::string out;
  // Takes two hex digits per byte; a trailing odd digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string TestSecretKey() {
  return FromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
}
std::string TestPublicKey() {
  return FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
}

std::string Sign(const std::string& secret, const std::string& publicKey, const std::string& message) {
  VerifyEd25519(publicKey, "", std::string(64, '\0'));  // makes sure the library is set up
  gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
  gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                  static_cast<int>(publicKey.size()), publicKey.data(),
                  static_cast<int>(secret.size()), secret.data());
  gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                  static_cast<int>(message.size()), message.data());
  EXPECT_EQ(gcry_pk_sign(&sig, data, key), 0);
  std::string out;
  for (const char* part : {"r", "s"}) {
    gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
    std::size_t n = 0;
    const char* bytes = gcry_sexp_nth_data(t, 1, &n);
    // A part shorter than 32 bytes is padded with zeros at the front, so R and S always form 64
    // bytes.
    out.append(std::string(32 - std::min<std::size_t>(n, 32), '\0')).append(bytes, n);
    gcry_sexp_release(t);
  }
  gcry_sexp_release(key);
  gcry_sexp_release(data);
  gcry_sexp_release(sig);
  return out;
}

std::string MakeEnvelope(const std::string& payload, const std::string& signature) {
  // Base64 text has no quote or backslash, so the JSON needs no escaping.
  return "{\"payload\":\"" + EncodeBase64(payload) + "\",\"signature\":\"" + EncodeBase64(signature) + "\"}";
}

std::string GoodCatalogJson(const std::string& version, const std::string& minimum) {
  // A digest of 64 'a' characters is well formed but matches no real file.
  std::string h(64, 'a');
  std::string host = build::kUpdateHostUtf8;
  return "{\"schema\":1,\"version\":\"" + version + "\",\"minimum\":\"" + minimum +
         "\",\"url\":\"https://" + host + "/lumvikupdates/launcher/setup.exe\",\"size\":1000,"
         "\"sha256\":\"" + h + "\",\"files\":["
         "{\"name\":\"LumvikGRLauncher.exe\",\"size\":10,\"sha256\":\"" + h + "\"},"
         "{\"name\":\"LumvikGRUpdateWorker.exe\",\"size\":10,\"sha256\":\"" + h + "\"},"
         "{\"name\":\"LumvikPckTool.exe\",\"size\":10,\"sha256\":\"" + h + "\"},"
         "{\"name\":\"LumvikGRSelfUpdate.exe\",\"size\":10,\"sha256\":\"" + h + "\"}]}";
}

}  // namespace lumvik::selfupdate::testing
