/*
 * Checks a signed launcher catalog and the files it lists, then hashes and reads local files under
 * size limits. VerifyWith checks the envelope size, reads the envelope JSON and decodes both
 * base64 members. It checks the Ed25519 signature over the raw payload bytes, and only then parses
 * the payload and runs Validate. Validate uses Parts and Compare for the version rule, and the two
 * static name lists for the payload files. Hash, Match and Read open files through openForReading,
 * which goes through NoLinks and the read fault seam before CreateFileW.
 */
#include "internal/selfupdate/catalog.h"

#include <windows.h>

#include <set>

#include "common/build_settings.h"
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/fault_seam.h"
#include "internal/selfupdate/network.h"
#include "internal/selfupdate/platform_copy.h"
#include "internal/selfupdate/platform_windows.h"
#include "internal/selfupdate/signature.h"

namespace lumvik::selfupdate {

namespace {

// Other handles may read, write or delete the file while it is open. FILE_FLAG_BACKUP_SEMANTICS
// lets a folder open too, so Hash can reject it with "not a regular file" instead of an open
// error.
Result<UniqueFile> openForReading(std::string_view path) {
  if (Error e = NoLinks(path)) return e;
  if (DWORD fault = seam::ReadFault(path)) return Error::System(fault, "open", path);
  UniqueFile f(CreateFileW(Win32Path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return Error::System(GetLastError(), "open", path);
  return f;
}

// Zero is out of range, so an empty file or catalog size fails; the top is 256 MiB inclusive.
bool sizeInRange(std::int64_t size) { return size >= 1 && size <= kMaxFileSize; }

}  // namespace

// Splits at every dot, so empty parts are kept: "1..3.4" gives four parts, the second empty, and
// fails as "invalid version", while "" gives one empty part and fails the count.
Result<VersionParts> Parts(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = version.find('.', start);
    // With no further dot the length is npos, which takes the rest of the text.
    parts.push_back(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return Error::New("version requires 4 numbers");
  VersionParts out{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::string_view p = parts[i];
    // Nine digits at most, counting leading zeros: 999,999,999 is below 2^32, so the sum at 107
    // cannot wrap.
    if (p.empty() || p.size() > 9) return Error::New("invalid version");
    std::uint32_t v = 0;
    for (char c : p) {
      // Only ASCII digits pass, so a sign, a space or a non-ASCII digit fails.
      if (c < '0' || c > '9') return Error::New("invalid version");
      v = v * 10 + static_cast<std::uint32_t>(c - '0');  // nine digits always fit
    }
    out[i] = v;
  }
  return out;
}

int Compare(std::string_view a, std::string_view b) {
  Result<VersionParts> pa = Parts(a), pb = Parts(b);
  if (!pa.ok() || !pb.ok()) return 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*pa)[i] != (*pb)[i]) return (*pa)[i] > (*pb)[i] ? 1 : -1;
  }
  return 0;
}

// Exactly 64 lower-case hex digits; upper-case is refused.
bool hashValid(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Fourteen names, matched with exact letter case.
const std::vector<std::string>& allowedFiles() {
  static const std::vector<std::string> names = {
      "LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe", "LumvikPckTool.exe",
      "LumvikGRSelfUpdate.exe", "msvcp140.dll", "vcruntime140.dll", "concrt140.dll",
      "msvcp140_1.dll", "msvcp140_2.dll", "msvcp140_atomic_wait.dll", "msvcp140_codecvt_ids.dll",
      "vccorlib140.dll", "vcruntime140_1.dll", "vcruntime140_threads.dll"};
  return names;
}

// Each of these must be in every catalog; Validate checks this after all other file rules.
const std::vector<std::string>& requiredComponents() {
  static const std::vector<std::string> names = {"LumvikGRLauncher.exe", "LumvikGRUpdateWorker.exe",
                                                 "LumvikPckTool.exe", "LumvikGRSelfUpdate.exe"};
  return names;
}

// Built once from allowedFiles. std::less<> lets a string_view be looked up without making a
// string.
bool Allowed(std::string_view name) {
  static const std::set<std::string, std::less<>> set(allowedFiles().begin(), allowedFiles().end());
  return set.find(name) != set.end();
}

// Rules run in a fixed order and the first broken one is returned, so reordering changes which
// error a catalog with several faults reports.
Error Validate(const Catalog& c) {
  if (c.Schema != 1 || !sizeInRange(c.Size) || !hashValid(c.SHA256)) {
    return Error::New("invalid catalog");
  }
  if (auto v = Parts(c.Version); !v.ok()) return v.error();
  if (auto m = Parts(c.Minimum); !m.ok()) return m.error();
  if (Compare(c.Minimum, c.Version) > 0) return Error::New("minimum exceeds version");
  if (!SafeURL(c.URL)) return Error::New("untrusted URL");
  // Four is the number of required components and the top is the allowed list's length. Past the
  // uniqueness check at 165, more than 14 could not pass anyway.
  if (c.Files.size() < 4 || c.Files.size() > allowedFiles().size()) {
    return Error::New("invalid file count");
  }
  std::set<std::string, std::less<>> seen;
  std::int64_t total = 0;
  for (const File& f : c.Files) {
    // insert reports a repeated name, so a duplicate fails here even when each copy is allowed.
    if (!Allowed(f.Name) || !seen.insert(f.Name).second || !sizeInRange(f.Size) ||
        !hashValid(f.SHA256)) {
      return Error::New("invalid payload file");
    }
    // Cannot overflow: at most 14 files of at most 256 MiB each.
    total += f.Size;
  }
  if (total > kMaxPayloadSize) return Error::New("payload too large");
  for (const std::string& name : requiredComponents()) {
    if (seen.find(name) == seen.end()) return Errorf("missing component %s", name);
  }
  return Error();
}

// Trims white space, decodes base64, and needs exactly 32 bytes; any failure gives the same error.
Result<std::string> PublicKeyFrom(std::string_view text) {
  Result<std::string> key = DecodeBase64(TrimSpace(text));
  if (!key.ok() || key->size() != 32) return Error::New("invalid embedded public key");
  return key;
}

Result<std::string> PublicKey() { return PublicKeyFrom(build::kCatalogPublicKey); }

// Clears out first, so a rejected envelope leaves an empty catalog. A catalog that fails Validate
// still comes back filled, next to its error.
Error VerifyWith(std::string_view envelope, std::string_view key, Catalog* out) {
  *out = Catalog();
  // Size and key length are checked before any parsing.
  if (envelope.size() > kEnvelopeLimit || key.size() != 32) return Error::New("invalid envelope");
  Envelope env;
  if (Error e = Decode(envelope, &env)) return e;
  Result<std::string> payload = DecodeBase64(env.Payload);
  if (!payload.ok()) return Errorf("json: payload: %w", payload.error());
  Result<std::string> signature = DecodeBase64(env.Signature);
  if (!signature.ok()) return Errorf("json: signature: %w", signature.error());
  // The signature covers the decoded payload bytes, so a changed byte fails here before the
  // catalog JSON is read.
  if (!VerifyEd25519(key, *payload, *signature)) return Error::New("signature verification failed");
  if (Error e = Decode(*payload, out)) return e;
  return Validate(*out);
}

// The same check with the key built into the program; if that key is bad, out is cleared as
// VerifyWith would.
Error Verify(std::string_view envelope, Catalog* out) {
  Result<std::string> key = PublicKey();
  if (!key.ok()) {
    *out = Catalog();
    return key.error();
  }
  return VerifyWith(envelope, *key, out);
}

// Name is the base name even when the open fails, so a caller can tell which file an error belongs
// to.
HashResult Hash(std::string_view path) {
  HashResult r;
  r.file.Name = winpath::Base(path);
  Result<UniqueFile> f = openForReading(path);
  if (!f.ok()) {
    r.error = f.error();
    return r;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Folders, reparse points and non-disk handles such as pipes are refused before any byte is
  // read.
  if (!GetFileInformationByHandle(f->get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      GetFileType(f->get()) != FILE_TYPE_DISK) {
    r.error = Error::New("not a regular file");
    return r;
  }
  Sha256 sha;
  // The buffer is reused across calls, so only the first got bytes of each read are hashed and
  // counted.
  std::vector<char>& buffer = FileBuffer();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f->get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      r.error = Error::System(GetLastError(), "read", path);
      break;
    }
    if (got == 0) break;
    sha.Update(buffer.data(), got);
    r.file.Size += got;
  }
  r.file.SHA256 = sha.FinishHex();
  return r;
}

Error Match(std::string_view path, const File& expected) { return MatchHashed(Hash(path), expected); }

// Only size and digest are compared; the name in expected is used just in the error text.
Error MatchHashed(const HashResult& hashed, const File& expected) {
  if (hashed.error) return hashed.error;
  if (hashed.file.Size != expected.Size || hashed.file.SHA256 != expected.SHA256) {
    return Errorf("integrity mismatch: %s", expected.Name);
  }
  return Error();
}

// Asks for at most limit + 1 bytes in total, so one byte over the limit is seen without reading
// the rest. With limit 256, a 257-byte file reads 257 bytes and fails; a 256-byte file reads 256,
// then gets 0.
Result<std::string> Read(std::string_view path, std::size_t limit) {
  Result<UniqueFile> f = openForReading(path);
  if (!f.ok()) return f.error();
  std::string out;
  std::vector<char> buffer(64 * 1024);
  while (out.size() <= limit) {
    std::size_t want = std::min(buffer.size(), limit + 1 - out.size());
    DWORD got = 0;
    if (!ReadFile(f->get(), buffer.data(), static_cast<DWORD>(want), &got, nullptr)) {
      return Error::System(GetLastError(), "read", path);
    }
    if (got == 0) break;
    out.append(buffer.data(), got);
  }
  if (out.size() > limit) return Error::New("file too large");
  return out;
}

}  // namespace lumvik::selfupdate
