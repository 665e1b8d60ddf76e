/*
 * A JSON reader and writer over UTF-8 text. The Parser walks text_ with a cursor pos_: PeekKind
 * classifies the next value without consuming it, the Read and Scan functions consume one value of
 * the wanted kind (a null is consumed and leaves the output untouched), NextKey and NextElement
 * drive object and array loops, and SkipValue passes over values no field wants. On failure, Fail
 * stores the message, and callers unwinding outward push path segments with AtField, AtIndex and
 * AtKey; TakeError joins them into one error. WriteString produces escaped JSON strings.
 */
#include "common/json.h"

#include <cstdio>

#include "common/text.h"

namespace lumvik::json {

namespace {

// Bytes that end the plain run of a string: the quote, the backslash, control characters and
// every byte of a multi-byte sequence (which is checked as UTF-8).
struct StringStops {
  // Indexed by the byte as unsigned char; true ends the plain run that ScanString and
  // ReadKeyString copy in one step.
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
  }
};
// A constexpr object, so the table is filled at compile time rather than on first use.
constexpr StringStops kStops;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII is quoted as itself; anything else is shown in hex, so a raw newline reads "byte
// 0x0A".
std::string DescribeByte(char c) {
  auto b = static_cast<unsigned char>(c);
  char buf[32];
  if (b >= 0x20 && b < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c'", b);
  } else {
    std::snprintf(buf, sizeof buf, "byte 0x%02X", b);
  }
  return buf;
}

// Only for "expected X, found Y" messages; true and false both read as "boolean".
std::string_view KindName(detail::Kind k) {
  switch (k) {
    case detail::Kind::kObject: return "object";
    case detail::Kind::kArray: return "list";
    case detail::Kind::kString: return "text";
    case detail::Kind::kNumber: return "number";
    case detail::Kind::kTrue:
    case detail::Kind::kFalse: return "boolean";
    case detail::Kind::kNull: return "null";
    default: return "value";
  }
}

// Lets MatchField use the cheaper ASCII case fold when the key allows it.
bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

namespace detail {

// Leaves pos_ on the value's first byte. Literals are checked in full but not consumed; callers
// then advance by 4 or 5. A '-' or digit is only a guess at a number that ScanNumber validates.
Kind Parser::PeekKind() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return Kind::kEnd;
  switch (text_[pos_]) {
    case '{': return Kind::kObject;
    case '[': return Kind::kArray;
    case '"': return Kind::kString;
    case 't': return Literal("true") ? Kind::kTrue : Kind::kInvalid;
    case 'f': return Literal("false") ? Kind::kFalse : Kind::kInvalid;
    case 'n': return Literal("null") ? Kind::kNull : Kind::kInvalid;
    case '-': return Kind::kNumber;
    default: return IsDigit(text_[pos_]) ? Kind::kNumber : Kind::kInvalid;
  }
}

// substr clamps at the end of the text, so a truncated "tru" compares unequal and PeekKind reports
// kInvalid.
bool Parser::Literal(std::string_view word) { return text_.substr(pos_, word.size()) == word; }

bool Parser::AtEnd() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  return pos_ >= text_.size();
}

// Clears where_ so segments left from an earlier failure do not join this path; returns false so
// callers can return it directly.
bool Parser::Fail(std::string message) {
  message_ = std::move(message);
  where_.clear();
  return false;
}

// The message uses pos_, so every caller moves pos_ to the offending byte first.
bool Parser::SyntaxError() {
  if (pos_ >= text_.size()) return Fail("unexpected end of input");
  return Fail("invalid character " + DescribeByte(text_[pos_]) + " at offset " +
              std::to_string(pos_));
}

// An end of input or a byte that starts no value is reported as a syntax error, not as a found
// kind.
bool Parser::TypeError(Kind found, std::string_view wanted) {
  if (found == Kind::kEnd || found == Kind::kInvalid) return SyntaxError();
  return Fail("expected " + std::string(wanted) + ", found " + std::string(KindName(found)));
}

bool Parser::UnknownField(std::string_view key) {
  return Fail("unknown field " + Quote(key));
}

// (Appended piece by piece: GCC 12 warns falsely about "x" + std::string.)
bool Parser::AtField(std::string_view name) {
  // Called while a failure unwinds, innermost level first; returning false keeps the unwinding
  // going.
  std::string& w = where_.emplace_back(1, '.');
  w.append(name);
  return false;
}

bool Parser::AtIndex(std::size_t index) {
  std::string& w = where_.emplace_back(1, '[');
  w.append(std::to_string(index)).append("]");
  return false;
}

bool Parser::AtKey(std::string_view key) {
  std::string& w = where_.emplace_back(1, '[');
  w.append(Quote(key)).append("]");
  return false;
}

// Segments arrive innermost first, so they are joined in reverse: {".port", "[2]", ".servers"}
// gives "servers[2].port", and the leading dot is dropped.
Error Parser::TakeError() {
  std::string path;
  for (auto it = where_.rbegin(); it != where_.rend(); ++it) path += *it;
  if (!path.empty() && path[0] == '.') path.erase(0, 1);
  std::string text = "json: ";
  if (!path.empty()) text += path + ": ";
  text += message_;
  return Error::New(std::move(text));
}

// The string whose opening quote is at pos_; its decoded text goes to *out (when not null).
bool Parser::ScanString(std::string* out) {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  std::size_t i = pos_ + 1;
  if (out) out->clear();
  for (;;) {
    std::size_t start = i;
    while (i < size && !kStops.stop[static_cast<unsigned char>(data[i])]) ++i;
    if (out) out->append(data + start, i - start);
    if (i >= size) {
      pos_ = i;
      return SyntaxError();
    }
    auto c = static_cast<unsigned char>(data[i]);
    if (c == '"') {
      pos_ = i + 1;
      return true;
    }
    // A valid sequence is copied unchanged; an invalid one is written as U+FFFD.
    if (c >= 0x80) {
      DecodedRune d = DecodeRune(text_, i);
      if (out) {
        if (d.valid) {
          out->append(data + i, d.size);
        } else {
          AppendUtf8(*out, kReplacementChar);
        }
      }
      i += d.size;
      continue;
    }
    if (c < 0x20) {
      pos_ = i;
      return SyntaxError();
    }
    // A backslash escape.
    if (i + 1 >= size) {
      pos_ = size;
      return SyntaxError();
    }
    char e = data[i + 1];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default:
        pos_ = i + 1;
        return SyntaxError();
    }
    if (simple) {
      if (out) *out += simple;
      i += 2;
      continue;
    }
    // Reads exactly four hex digits, most significant first, so "00e9" gives 0xE9; fewer than four
    // bytes left fails.
    auto hex4 = [&](std::size_t at, char32_t& v) {
      if (at + 4 > size) return false;
      v = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        int h = HexValue(data[at + k]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<char32_t>(h);
      }
      return true;
    };
    char32_t r = 0;
    if (!hex4(i + 2, r)) {
      pos_ = i + 2;
      while (pos_ < size && HexValue(data[pos_]) >= 0) ++pos_;
      return SyntaxError();
    }
    i += 6;
    if (r >= 0xD800 && r < 0xDC00) {
      // A high surrogate counts only with a low one right after it; alone it reads as U+FFFD.
      char32_t low = 0;
      if (i + 1 < size && data[i] == '\\' && data[i + 1] == 'u' && hex4(i + 2, low) &&
          low >= 0xDC00 && low < 0xE000) {
        r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      } else {
        // i is not advanced past a non-matching second escape, so it is decoded on its own next.
        r = kReplacementChar;
      }
    } else if (r >= 0xDC00 && r < 0xE000) {
      r = kReplacementChar;
    }
    if (out) AppendUtf8(*out, r);
  }
}

// A null consumes the literal and returns true with out unchanged, so the field keeps its prior
// value.
bool Parser::ReadString(std::string& out) {
  Kind k = PeekKind();
  if (k == Kind::kNull) {
    SkipNull();
    return true;
  }
  if (k != Kind::kString) return TypeError(k, "text");
  return ScanString(&out);
}

// A view into text_ on the fast path; otherwise it points into keyBuffer_, which the next escaped
// key overwrites.
bool Parser::ReadKeyString(std::string_view& key) {
  // Keys without escapes or non-ASCII bytes are used where they lie.
  const char* data = text_.data();
  std::size_t i = pos_ + 1;
  while (i < text_.size() && !kStops.stop[static_cast<unsigned char>(data[i])]) ++i;
  if (i < text_.size() && data[i] == '"') {
    key = text_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    return true;
  }
  if (!ScanString(&keyBuffer_)) return false;
  key = keyBuffer_;
  return true;
}

// A leading zero ends the integer part, so "012" scans as "0" and the "12" is left for the caller
// to reject. integral turns false on a fraction or an exponent.
bool Parser::ScanNumber(std::string_view& token, bool& integral) {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const std::size_t size = text_.size();
  integral = true;
  auto fail = [&](std::size_t at) {
    pos_ = at;
    return SyntaxError();
  };
  if (i < size && text_[i] == '-') ++i;
  if (i >= size) return fail(i);
  if (text_[i] == '0') {
    ++i;
  } else if (IsDigit(text_[i])) {
    while (i < size && IsDigit(text_[i])) ++i;
  } else {
    return fail(i);
  }
  if (i < size && text_[i] == '.') {
    integral = false;
    ++i;
    if (i >= size || !IsDigit(text_[i])) return fail(i);
    while (i < size && IsDigit(text_[i])) ++i;
  }
  if (i < size && (text_[i] == 'e' || text_[i] == 'E')) {
    integral = false;
    ++i;
    if (i < size && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i >= size || !IsDigit(text_[i])) return fail(i);
    while (i < size && IsDigit(text_[i])) ++i;
  }
  token = text_.substr(start, i - start);
  pos_ = i;
  return true;
}

bool Parser::ReadInteger(std::int64_t& out, std::int64_t min, std::int64_t max) {
  Kind k = PeekKind();
  if (k == Kind::kNull) {
    SkipNull();
    return true;
  }
  if (k != Kind::kNumber) return TypeError(k, "integer");
  std::string_view token;
  bool integral = false;
  if (!ScanNumber(token, integral)) return false;
  auto refuse = [&] {
    return Fail("number " + std::string(token) + " is not an integer in range [" +
                std::to_string(min) + ", " + std::to_string(max) + "]");
  };
  // "1.0" and "1e3" are refused even though their values are whole.
  if (!integral) return refuse();
  bool negative = token[0] == '-';
  // The largest allowed magnitude; -(min + 1) + 1 reaches 2^63 for INT64_MIN without overflowing.
  // With min = -128 it is 128.
  std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1
                                 : static_cast<std::uint64_t>(max);
  std::uint64_t v = 0;
  for (std::size_t i = negative ? 1 : 0; i < token.size(); ++i) {
    auto d = static_cast<std::uint64_t>(token[i] - '0');
    // Refuses before v * 10 + d would exceed limit: with limit 127, v = 12 and d = 8 give (127 -
    // 8) / 10 = 11, so 128 is refused.
    if (v > (limit - d) / 10) return refuse();
    v = v * 10 + d;
  }
  if (negative) {
    // Negated as -(v - 1) - 1 so a magnitude of 2^63 yields INT64_MIN without signed overflow.
    out = v == 0 ? 0 : -static_cast<std::int64_t>(v - 1) - 1;
  } else {
    out = static_cast<std::int64_t>(v);
  }
  return true;
}

bool Parser::ReadBool(bool& out) {
  Kind k = PeekKind();
  switch (k) {
    case Kind::kNull: SkipNull(); return true;
    case Kind::kTrue: pos_ += 4; out = true; return true;
    case Kind::kFalse: pos_ += 5; out = false; return true;
    default: return TypeError(k, "boolean");
  }
}

// Leaves pos_ just after the colon; the member's value is still unread.
bool Parser::ReadMemberKey(std::string_view& key) {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  if (pos_ >= text_.size() || text_[pos_] != '"') return SyntaxError();
  if (!ReadKeyString(key)) return false;
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  if (pos_ >= text_.size() || text_[pos_] != ':') return SyntaxError();
  ++pos_;
  return true;
}

// first must be true on the first call and is then cleared; a comma is required before each later
// member, and a comma followed by '}' fails in ReadMemberKey.
bool Parser::NextKey(std::string_view& key, bool& done, bool& first) {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return SyntaxError();
  if (text_[pos_] == '}') {
    ++pos_;
    done = true;
    return true;
  }
  if (!first) {
    if (text_[pos_] != ',') return SyntaxError();
    ++pos_;
  }
  first = false;
  done = false;
  return ReadMemberKey(key);
}

// Consumes the separator only; the caller reads the element. After "[1," a ']' then fails as a
// value.
bool Parser::NextElement(bool& done, bool& first) {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return SyntaxError();
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    done = true;
    return true;
  }
  if (!first) {
    if (c != ',') return SyntaxError();
    ++pos_;
  }
  first = false;
  done = false;
  return true;
}

bool Parser::SkipValue() {
  // Iterative, so a deeply nested unknown value cannot exhaust the stack.
  std::string open;  // '{' or '[' per open container
  std::string_view key;
  for (;;) {
    // A value starts here.
    Kind k = PeekKind();
    switch (k) {
      case Kind::kObject:
      case Kind::kArray: {
        const char closer = k == Kind::kObject ? '}' : ']';
        ++pos_;
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == closer) {
          ++pos_;
          break;  // an empty container is a complete value
        }
        open += k == Kind::kObject ? '{' : '[';
        // For an object the first key is read here, so the next pass of the loop reads that
        // member's value.
        if (k == Kind::kObject && !ReadMemberKey(key)) return false;
        continue;
      }
      case Kind::kString:
        if (!ScanString(nullptr)) return false;
        break;
      case Kind::kNumber: {
        std::string_view token;
        bool integral = false;
        if (!ScanNumber(token, integral)) return false;
        break;
      }
      case Kind::kTrue: pos_ += 4; break;
      case Kind::kFalse: pos_ += 5; break;
      // pos_ advances by the literal's length, already confirmed by PeekKind.
      case Kind::kNull: pos_ += 4; break;
      default: return SyntaxError();
    }
    // After a value: close containers, or move on to the next member.
    for (;;) {
      if (open.empty()) return true;
      while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) return SyntaxError();
      const char c = text_[pos_];
      const char inside = open.back();
      if (c == (inside == '{' ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (c != ',') return SyntaxError();
      ++pos_;
      // In an object a comma is followed by a key, read before the next value.
      if (inside == '{' && !ReadMemberKey(key)) return false;
      break;
    }
  }
}

// An exact match wins first; otherwise the first name equal under case folding; -1 when none
// matches.
int MatchField(const std::string_view* names, std::size_t count, std::string_view key) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  const bool ascii = IsAscii(key);
  for (std::size_t i = 0; i < count; ++i) {
    if (ascii ? EqualFoldAscii(names[i], key) : EqualFold(names[i], key)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool Read(Parser& p, std::string& out) { return p.ReadString(out); }
bool Read(Parser& p, bool& out) { return p.ReadBool(out); }

void WriteValue(std::string& out, const std::string& v) { WriteString(out, v); }
void WriteValue(std::string& out, bool v) { out += v ? "true" : "false"; }
void WriteInteger(std::string& out, std::int64_t v) { out += std::to_string(v); }

}  // namespace detail

void WriteString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0, start = 0;
  // Appends the pending run of bytes that needed no escaping, from start up to i.
  auto flush = [&] { out.append(s.data() + start, i - start); };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      flush();
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (!d.valid) {
      flush();
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      flush();
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      start = i += d.size;
      continue;
    }
    i += d.size;
  }
  flush();
  out += '"';
}

}  // namespace lumvik::json
