// The launcher update journal: what a launcher update transaction has done so far, saved before
// every change to the launcher folder. Its bytes are a contract with the launcher, which looks
// for "token":"<token>" and "phase":"testing" in them at start-up, so it is always written as
// compact JSON with the members in the order declared here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "internal/selfupdate/catalog.h"

namespace lumvik::selfupdate {

inline constexpr std::string_view kPhasePrepared = "prepared";
inline constexpr std::string_view kPhaseApplying = "applying";
inline constexpr std::string_view kPhaseTesting = "testing";
inline constexpr std::string_view kPhaseCommitted = "committed";
inline constexpr std::string_view kPhaseRollingBack = "rollingback";
inline constexpr std::string_view kPhaseRolledBack = "rolledback";

inline constexpr std::size_t kJournalLimit = 131072;

// A file record that may be absent; an absent one is left out of the JSON.
struct OptionalFile {
  bool present = false;
  File file;
  bool empty() const { return !present; }  // what the writer's omit-empty option asks
};
bool Read(json::detail::Parser& p, OptionalFile& out);
void WriteValue(std::string& out, const OptionalFile& v);

struct Entry {
  File New;
  OptionalFile Old;  // the file that stood at root\<name> before; absent when there was none
};
constexpr auto jsonFields(const Entry*) {
  return json::fields(json::field("new", &Entry::New), json::field("old", &Entry::Old, json::kOmitEmpty));
}

struct Journal {
  std::int64_t Schema = 1;
  std::string Phase;
  std::string Version;
  std::string Hash;
  std::string Token;
  std::vector<Entry> Entries;
};
constexpr auto jsonFields(const Journal*) {
  return json::fields(json::field("schema", &Journal::Schema), json::field("phase", &Journal::Phase),
                      json::field("version", &Journal::Version), json::field("hash", &Journal::Hash),
                      json::field("token", &Journal::Token), json::field("entries", &Journal::Entries));
}

// The rules a journal must meet to be read back, in the order they are checked.
Error CheckJournal(const Journal& journal);
// Strict decode of the journal's bytes, then CheckJournal. The journal is filled as far as it
// was read; use it only on success.
Error DecodeJournal(std::string_view bytes, Journal* out);
// The bytes SaveJournal writes, refused when they could never be read back: a journal that
// ReadJournal refuses would send every later launcher start into a rescue that fails.
Result<std::string> EncodeJournal(const Journal& journal);

// The self-update token: the 16 bytes as 32 lower-case hexadecimal digits.
std::string TokenText(const std::array<std::uint8_t, 16>& bytes);
// A fresh token from the system's secure random source.
Result<std::string> NewToken();

// The ready marker's expected content: "<version>|<pid>|<token>".
std::string ReadyMarkerText(std::string_view version, std::uint32_t pid, std::string_view token);

}  // namespace lumvik::selfupdate
