// The signed launcher catalog: the envelope ("payload" and "signature", both base64) whose
// payload is the catalog's JSON text signed with Ed25519, the catalog's rules, the version
// rule (four numeric parts), the file names a launcher release may carry, and the file
// integrity operations the download and the transaction use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace lumvik::selfupdate {

inline constexpr std::size_t kEnvelopeLimit = 131072;
inline constexpr std::int64_t kMaxFileSize = 268435456;      // 256 MiB
inline constexpr std::int64_t kMaxPayloadSize = 536870912;   // 512 MiB

struct File {
  std::string Name;
  std::int64_t Size = 0;
  std::string SHA256;
};
constexpr auto jsonFields(const File*) {
  return json::fields(json::field("name", &File::Name), json::field("size", &File::Size),
                      json::field("sha256", &File::SHA256));
}

struct Catalog {
  std::int64_t Schema = 0;
  std::string Version;
  std::string Minimum;
  std::string URL;
  std::int64_t Size = 0;
  std::string SHA256;
  std::vector<File> Files;
};
constexpr auto jsonFields(const Catalog*) {
  return json::fields(json::field("schema", &Catalog::Schema), json::field("version", &Catalog::Version),
                      json::field("minimum", &Catalog::Minimum), json::field("url", &Catalog::URL),
                      json::field("size", &Catalog::Size), json::field("sha256", &Catalog::SHA256),
                      json::field("files", &Catalog::Files));
}

// The raw envelope: both members are base64 text, decoded after the strict read.
struct Envelope {
  std::string Payload;
  std::string Signature;
};
constexpr auto jsonFields(const Envelope*) {
  return json::fields(json::field("payload", &Envelope::Payload),
                      json::field("signature", &Envelope::Signature));
}

// Strict decode of one JSON document; a second value or other trailing text is "trailing JSON".
template <class T>
Error Decode(std::string_view bytes, T* out) {
  json::Decoder d(bytes);
  if (Error e = d.Decode(out)) return e;
  if (!d.AtEnd()) return Error::New("trailing JSON");
  return Error();
}

using VersionParts = std::array<std::uint32_t, 4>;
Result<VersionParts> Parts(std::string_view version);
// 1: a is newer, -1: b is newer, 0: equal or either is no version.
int Compare(std::string_view a, std::string_view b);

bool hashValid(std::string_view text);
bool Allowed(std::string_view name);
const std::vector<std::string>& allowedFiles();
const std::vector<std::string>& requiredComponents();

Error Validate(const Catalog& catalog);

// The embedded catalog-signing key: 32 bytes, or "invalid embedded public key".
Result<std::string> PublicKey();
// The key from its base64 text (white space around it trimmed).
Result<std::string> PublicKeyFrom(std::string_view text);

// The catalog is returned with the error; use it only on success.
Error VerifyWith(std::string_view envelope, std::string_view key, Catalog* out);
Error Verify(std::string_view envelope, Catalog* out);

struct HashResult {
  File file;  // base name, bytes read, lower-case hex digest
  Error error;
};
HashResult Hash(std::string_view path);
Error Match(std::string_view path, const File& expected);
// Match's verdict on a hash already taken.
Error MatchHashed(const HashResult& hashed, const File& expected);
// At most limit bytes, else "file too large"; a missing file keeps its not-found kind.
Result<std::string> Read(std::string_view path, std::size_t limit);

}  // namespace lumvik::selfupdate
