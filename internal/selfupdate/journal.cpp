/*
 * Checks, decodes and encodes the update journal and makes its token and ready-marker text.
 * DecodeJournal and EncodeJournal both pass through CheckJournal, so a journal is written only if
 * it would be accepted when read back.
 */
#include "internal/selfupdate/journal.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "common/format.h"
#include "common/sha256.h"
#include "common/text.h"

namespace lumvik::selfupdate {

bool Read(json::detail::Parser& p, OptionalFile& out) {
  // A JSON null reads as an absent file; anything else must be a full file record.
  if (p.PeekKind() == json::detail::Kind::kNull) {
    p.SkipNull();
    out = OptionalFile{};
    return true;
  }
  out.present = true;
  return json::detail::Read(p, out.file);
}

// Absence is never written here: the field's omit-empty option leaves an absent Old out.
void WriteValue(std::string& out, const OptionalFile& v) { json::detail::WriteValue(out, v.file); }

namespace {

bool isPhase(std::string_view phase) {
  for (std::string_view p : {kPhasePrepared, kPhaseApplying, kPhaseTesting, kPhaseCommitted, kPhaseRollingBack,
                             kPhaseRolledBack}) {
    if (p == phase) return true;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error checkHex(std::string_view text) {
  for (char c : text) {
    // Both letter cases pass; the error quotes the first character that is not a hexadecimal
    // digit.
    if (hexValue(c) < 0) return Errorf("invalid hexadecimal byte in token: %q", std::string(1, c));
  }
  return Error();
}

}  // namespace

Error CheckJournal(const Journal& j) {
  // The whole-journal rules come first, so their single message wins over any entry rule.
  if (j.Schema != 1 || j.Entries.empty() || j.Entries.size() > allowedFiles().size() || !hashValid(j.Hash) ||
      j.Token.size() != 32) {
    return Error::New("invalid recovery journal");
  }
  if (Error e = checkHex(j.Token)) return e;
  if (!isPhase(j.Phase)) return Error::New("invalid recovery phase");
  std::vector<std::string_view> seen;
  for (const Entry& entry : j.Entries) {
    // Each new file needs an allowed, unrepeated name and a size from 1 to kMaxFileSize. An old
    // file must carry the same name and may be empty, size 0.
    const File& n = entry.New;
    if (!Allowed(n.Name) || std::find(seen.begin(), seen.end(), n.Name) != seen.end() || !hashValid(n.SHA256) ||
        n.Size < 1 || n.Size > kMaxFileSize) {
      return Error::New("unsafe journal entry");
    }
    seen.push_back(n.Name);
    if (entry.Old.present) {
      const File& o = entry.Old.file;
      if (o.Name != n.Name || !hashValid(o.SHA256) || o.Size < 0 || o.Size > kMaxFileSize) {
        return Error::New("unsafe backup entry");
      }
    }
  }
  return Error();
}

Error DecodeJournal(std::string_view bytes, Journal* out) {
  if (Error e = Decode(bytes, out)) return e;
  return CheckJournal(*out);
}

Result<std::string> EncodeJournal(const Journal& journal) {
  if (Error e = CheckJournal(journal)) return Errorf("journal would not read back: %w", e);
  std::string bytes = json::Encode(journal);
  // The size limit is checked after encoding, against kJournalLimit, 131072 bytes.
  if (bytes.size() > kJournalLimit) return Error::New("journal would not read back: file too large");
  return bytes;
}

std::string TokenText(const std::array<std::uint8_t, 16>& bytes) { return HexLower(bytes.data(), bytes.size()); }

Result<std::string> NewToken() {
  std::array<std::uint8_t, 16> bytes{};
  // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the system's preferred
  // generator; any nonzero status is reported in hexadecimal.
  NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return Errorf("secure random source failed: status 0x%08X", static_cast<std::uint32_t>(status));
  return TokenText(bytes);
}

std::string ReadyMarkerText(std::string_view version, std::uint32_t pid, std::string_view token) {
  return std::string(version) + "|" + Decimal(pid) + "|" + std::string(token);
}

}  // namespace lumvik::selfupdate
