// The suite's one JSON reader and writer. Documents are read straight into typed records (no
// document tree), so a large manifest costs its own bytes plus the records built from it.
//
// A record type takes part by declaring its fields once, beside its definition:
//
//   constexpr auto jsonFields(const Chunk*) {
//     return json::fields(json::field("sha256", &Chunk::SHA256), json::field("size", &Chunk::Size));
//   }
//
// Reading (Decoder) matches each key to a field exactly or, failing that, ignoring letter case;
// a strict decoder refuses a key that no field has, at any depth, a lenient one skips it. Integer
// fields take integer literals only (no fraction, no exponent, within range); a duplicate key
// keeps the last value; invalid UTF-8 inside a text reads as one U+FFFD per invalid byte; null
// leaves a text, number, flag or record as it was and makes a list or map null. A List keeps an
// absent or null list apart from an empty one, and writes each back the same way.
//
// Writing (Encode) gives compact JSON with the fields in declaration order, map keys in
// ascending byte order, and strings escaped as the publisher's tools write them: "<", ">" and "&"
// as \u003c, \u003e and \u0026, U+2028 and U+2029 escaped, invalid UTF-8 as \ufffd.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"

namespace lumvik::json {

// A list that remembers whether the document had one. isNull() holds for a list that was absent
// or null (and is still empty); a list read from [] is empty but not null.
template <class T>
class List : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  List() = default;

  // An empty list that is written as [] rather than null.
  static List Empty() {
    List l;
    l.present_ = true;
    return l;
  }
  bool isNull() const { return !present_ && this->empty(); }
  void SetPresent(bool present) { present_ = present; }

 private:
  bool present_ = false;
};

// Field options.
inline constexpr unsigned kOmitEmpty = 1;  // left out when writing a false, 0, "" or empty list

template <class Owner, class Member>
struct Field {
  std::string_view name;
  Member Owner::*member;
  unsigned flags;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member,
                                     unsigned flags = 0) {
  return {name, member, flags};
}

template <class... F>
constexpr std::tuple<F...> fields(F... f) {
  return {f...};
}

// A record type with a jsonFields declaration found by argument-dependent lookup.
template <class T>
concept Record = requires(const T* p) { jsonFields(p); };

// The quoted, escaped form of a text, appended (for callers that write records by hand).
void WriteString(std::string& out, std::string_view s);

namespace detail {

enum class Kind { kEnd, kInvalid, kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

// The reading machinery behind Decoder: a cursor over the bytes that never builds a tree.
// Every operation returns false after recording its failure; the failure's location is added
// as the calls unwind.
class Parser {
 public:
  Parser(std::string_view text, bool strict) : text_(text), strict_(strict) {}

  bool strict() const { return strict_; }
  // Skips white space; the kind of the value that starts here.
  Kind PeekKind();
  bool AtEnd();

  bool ReadString(std::string& out);
  bool ReadInteger(std::int64_t& out, std::int64_t min, std::int64_t max);
  bool ReadBool(bool& out);
  void SkipNull() { pos_ += 4; }  // after PeekKind() said kNull
  bool SkipValue();

  // Objects: BeginObject after PeekKind() said kObject, then NextKey until done; first starts
  // true and is kept by the caller (containers nest).
  void BeginObject() { ++pos_; }
  bool NextKey(std::string_view& key, bool& done, bool& first);
  // Arrays: the same with BeginArray and NextElement.
  void BeginArray() { ++pos_; }
  bool NextElement(bool& done, bool& first);

  bool TypeError(Kind found, std::string_view wanted);
  bool UnknownField(std::string_view key);
  // Adds a location to the recorded failure; returns false.
  bool AtField(std::string_view name);
  bool AtIndex(std::size_t index);
  bool AtKey(std::string_view key);

  Error TakeError();

 private:
  bool Fail(std::string message);
  bool SyntaxError();
  bool ReadKeyString(std::string_view& key);
  bool ReadMemberKey(std::string_view& key);  // "key" and its colon
  bool ScanString(std::string* out);  // out null: only checks
  bool ScanNumber(std::string_view& token, bool& integral);
  bool Literal(std::string_view word);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool strict_;
  std::string keyBuffer_;
  std::string message_;
  std::vector<std::string> where_;  // innermost first
};

// Field lookup: exact, then ignoring letter case; -1 when no field has the key.
int MatchField(const std::string_view* names, std::size_t count, std::string_view key);

template <class Tuple, std::size_t... I>
constexpr auto NamesOf(const Tuple& t, std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(t).name...};
}

template <class T>
constexpr auto FieldsOf() {
  return jsonFields(static_cast<const T*>(nullptr));
}

bool Read(Parser& p, std::string& out);
bool Read(Parser& p, bool& out);

template <std::signed_integral T>
bool Read(Parser& p, T& out) {
  std::int64_t v = 0;
  if (!p.ReadInteger(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(v);
  return true;
}

template <class T>
bool Read(Parser& p, std::vector<T>& out);
template <class T>
bool Read(Parser& p, List<T>& out);
template <class T>
bool Read(Parser& p, std::map<std::string, T>& out);
template <Record T>
bool Read(Parser& p, T& out);

template <class T>
bool ReadElements(Parser& p, std::vector<T>& out, bool* present) {
  Kind k = p.PeekKind();
  if (k == Kind::kNull) {
    p.SkipNull();
    out.clear();
    if (present) *present = false;
    return true;
  }
  if (k != Kind::kArray) return p.TypeError(k, "list");
  out.clear();
  p.BeginArray();
  bool first = true;
  for (std::size_t i = 0;; ++i) {
    bool done = false;
    if (!p.NextElement(done, first)) return false;
    if (done) break;
    out.emplace_back();
    if (!Read(p, out.back())) return p.AtIndex(i);
  }
  if (present) *present = true;
  return true;
}

template <class T>
bool Read(Parser& p, std::vector<T>& out) {
  return ReadElements(p, out, nullptr);
}

template <class T>
bool Read(Parser& p, List<T>& out) {
  bool present = false;
  if (!ReadElements(p, static_cast<std::vector<T>&>(out), &present)) return false;
  out.SetPresent(present);
  return true;
}

template <class T>
bool Read(Parser& p, std::map<std::string, T>& out) {
  Kind k = p.PeekKind();
  if (k == Kind::kNull) {
    p.SkipNull();
    out.clear();
    return true;
  }
  if (k != Kind::kObject) return p.TypeError(k, "object");
  out.clear();
  p.BeginObject();
  bool first = true;
  for (;;) {
    std::string_view keyView;
    bool done = false;
    if (!p.NextKey(keyView, done, first)) return false;
    if (done) return true;
    std::string key(keyView);
    T value{};
    if (!Read(p, value)) return p.AtKey(key);
    out.insert_or_assign(std::move(key), std::move(value));
  }
}

template <class T, class Tuple, std::size_t... I>
bool ReadField(Parser& p, T& out, const Tuple& f, std::size_t i, std::index_sequence<I...>) {
  bool ok = true;
  ((I == i ? (ok = Read(p, out.*(std::get<I>(f).member)), 0) : 0), ...);
  return ok;
}

template <Record T>
bool Read(Parser& p, T& out) {
  static constexpr auto kFields = FieldsOf<T>();
  static constexpr std::size_t kCount = std::tuple_size_v<std::remove_const_t<decltype(kFields)>>;
  static constexpr auto kNames = NamesOf(kFields, std::make_index_sequence<kCount>{});
  Kind k = p.PeekKind();
  if (k == Kind::kNull) {
    p.SkipNull();
    return true;
  }
  if (k != Kind::kObject) return p.TypeError(k, "object");
  out = T{};  // a duplicate key's record replaces the earlier one whole
  p.BeginObject();
  bool first = true;
  for (;;) {
    std::string_view key;
    bool done = false;
    if (!p.NextKey(key, done, first)) return false;
    if (done) return true;
    int i = MatchField(kNames.data(), kCount, key);
    if (i < 0) {
      if (p.strict()) return p.UnknownField(key);
      if (!p.SkipValue()) return false;
      continue;
    }
    if (!ReadField(p, out, kFields, static_cast<std::size_t>(i),
                   std::make_index_sequence<kCount>{})) {
      return p.AtField(kNames[static_cast<std::size_t>(i)]);
    }
  }
}

// Writing.
void WriteValue(std::string& out, const std::string& v);
void WriteValue(std::string& out, bool v);
void WriteInteger(std::string& out, std::int64_t v);

template <std::signed_integral T>
void WriteValue(std::string& out, T v) {
  WriteInteger(out, v);
}
template <class T>
void WriteValue(std::string& out, const std::vector<T>& v);
template <class T>
void WriteValue(std::string& out, const List<T>& v);
template <class T>
void WriteValue(std::string& out, const std::map<std::string, T>& v);
template <Record T>
void WriteValue(std::string& out, const T& v);

template <class T>
void WriteValue(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ',';
    WriteValue(out, v[i]);
  }
  out += ']';
}

template <class T>
void WriteValue(std::string& out, const List<T>& v) {
  if (v.isNull()) {
    out += "null";
    return;
  }
  WriteValue(out, static_cast<const std::vector<T>&>(v));
}

template <class T>
void WriteValue(std::string& out, const std::map<std::string, T>& v) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out += ',';
    first = false;
    WriteString(out, key);
    out += ':';
    WriteValue(out, value);
  }
  out += '}';
}

template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_integral_v<T>) {
    return v == 0;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <Record T>
void WriteValue(std::string& out, const T& v) {
  static constexpr auto kFields = FieldsOf<T>();
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& member = v.*(f.member);
              if ((f.flags & kOmitEmpty) && IsEmptyValue(member)) return;
              if (!first) out += ',';
              first = false;
              WriteString(out, f.name);
              out += ':';
              WriteValue(out, member);
            }(),
            ...);
      },
      kFields);
  out += '}';
}

}  // namespace detail

// Reads values one after another from bytes held in memory (the caller keeps them alive).
class Decoder {
 public:
  enum class Mode { kStrict, kLenient };
  explicit Decoder(std::string_view text, Mode mode = Mode::kStrict)
      : parser_(text, mode == Mode::kStrict) {}

  // Reads the next value into *out. The error's text starts with "json: " and names where in
  // the document the reading failed.
  template <class T>
  Error Decode(T* out) {
    if (detail::Read(parser_, *out)) return {};
    return parser_.TakeError();
  }

  // Only JSON white space follows what has been read (each document words its own refusal
  // of trailing content).
  bool AtEnd() { return parser_.AtEnd(); }

 private:
  detail::Parser parser_;
};

// Compact JSON of a value.
template <class T>
std::string Encode(const T& value) {
  std::string out;
  detail::WriteValue(out, value);
  return out;
}

}  // namespace lumvik::json
