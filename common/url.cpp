/*
 * Parses URL text into Url fields, prints them back, resolves one Url against another as base, and
 * recognises loopback host names. ParseUrl peels the string from the outside in: fragment, then
 * scheme, query, authority and finally path, checking each piece with the small validators above
 * it. ParseHost checks the authority's host and port without decoding them. ResolveReference
 * merges a reference into the base field by field and normalises the merged path's dot segments
 * through ResolvePath. ParseIpv4 and ParseIpv6 turn literal addresses into numbers only for
 * IsLoopbackHost.
 */
#include "common/url.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/format.h"
#include "common/text.h"

namespace lumvik {

namespace {

// Builds the parse error, quoting the whole input with %q so the message shows which URL failed
// and why.
Error Malformed(std::string_view raw, std::string_view why) {
  return Errorf("URL malformada %q: %s", std::string(raw), std::string(why));
}

// A scheme must start with an ASCII letter; later characters may also be digits, "+", "-" or ".",
// so "svn+ssh" passes and "1http" stops at once.
bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Only ASCII control bytes below 0x20 and DEL count; bytes 0x80 and above pass, so UTF-8 text is
// not refused here.
bool HasControlByte(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// Every "%" must open a complete escape of two hex digits; nothing is decoded.
bool ValidEscapes(std::string_view s) {
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // A "%" in one of the last two positions has no room for its digits, so "a%2" fails, and "%zz"
    // fails the hex test.
    if (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool ValidHostChars(std::string_view h) {
  for (char c : h) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) continue;  // international names pass through as written
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// A lone ":" passes with no digits, so "h:" is accepted; ":port" fails on its first letter.
bool ValidPort(std::string_view port) {  // ":" followed by digits, or nothing
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Returns an empty Error on success; the caller keeps the host text as written, port included.
Error ParseHost(std::string_view raw, std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // For a bracketed literal the last "]" ends the address and only ":digits" may follow; the
    // inside is checked for hex digits, ":", "." and "%" only, not for the shape of an IPv6
    // address.
    std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Malformed(raw, "falta \"]\" no host");
    if (!ValidPort(host.substr(close + 1))) return Malformed(raw, "porta inválida");
    std::string_view inner = host.substr(1, close - 1);
    for (char c : inner) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                c == ':' || c == '.' || c == '%';
      if (!ok) return Malformed(raw, "endereço IPv6 inválido");
    }
    return Error();
  }
  // Without brackets the last ":" starts the port, so "h:8443" checks "h" as the name and ":8443"
  // as the port.
  std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (!ValidPort(host.substr(colon))) return Malformed(raw, "porta inválida");
    host = host.substr(0, colon);
  }
  if (!ValidHostChars(host)) return Malformed(raw, "caractere inválido no host");
  if (!ValidEscapes(host)) return Malformed(raw, "escape inválido no host");
  return Error();
}

std::optional<std::uint32_t> ParseIpv4(std::string_view s) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    std::size_t start = i;
    unsigned n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      n = n * 10 + static_cast<unsigned>(s[i] - '0');
      // Checking after each digit keeps n at most 2559, so a long run of digits fails before it
      // can overflow.
      if (n > 255) return std::nullopt;
      ++i;
    }
    if (i - start > 1 && s[start] == '0') return std::nullopt;  // no leading zeros
    value = (value << 8) | n;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return value;
}

// IPv6 text to 16 bytes (with an optional embedded IPv4 tail); no zone.
std::optional<std::vector<std::uint8_t>> ParseIpv6(std::string_view s) {
  // Groups before a "::" go to head and those after it to tail; the gap between them is filled
  // with zero groups at the end.
  std::vector<std::uint16_t> head, tail;
  bool compressed = false;
  std::size_t i = 0;
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  }
  auto* groups = compressed ? &tail : &head;
  while (i < s.size()) {
    // an IPv4 tail
    std::size_t next = s.find(':', i);
    std::string_view piece = s.substr(i, next == std::string_view::npos ? s.npos : next - i);
    if (next == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      auto v4 = ParseIpv4(piece);
      if (!v4) return std::nullopt;
      groups->push_back(static_cast<std::uint16_t>(*v4 >> 16));
      groups->push_back(static_cast<std::uint16_t>(*v4 & 0xFFFF));
      i = s.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : piece) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    groups->push_back(static_cast<std::uint16_t>(v));
    if (next == std::string_view::npos) {
      i = s.size();
      break;
    }
    i = next + 1;
    // A second ":" right after the separator marks "::"; only one is allowed, so "1::2::3" fails.
    if (i < s.size() && s[i] == ':') {
      if (compressed) return std::nullopt;
      compressed = true;
      groups = &tail;
      ++i;
    } else if (i == s.size()) {
      return std::nullopt;  // trailing single ":"
    }
  }
  std::size_t total = head.size() + tail.size();
  if (compressed ? total > 7 : total != 8) return std::nullopt;
  std::vector<std::uint16_t> all = head;
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  std::vector<std::uint8_t> bytes;
  for (auto g : all) {
    bytes.push_back(static_cast<std::uint8_t>(g >> 8));
    bytes.push_back(static_cast<std::uint8_t>(g & 0xFF));
  }
  return bytes;
}

// An empty reference keeps the base path, a relative one replaces the base's last segment, and an
// absolute one stands alone; the merged path then loses its "." and ".." segments.
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    std::size_t i = base.rfind('/');
    full = std::string(base.substr(0, i == std::string_view::npos ? 0 : i + 1));
    full.append(ref);
  } else {
    full = ref;
  }
  // Only an empty merged path gives an empty result; anything else comes out starting with "/".
  if (full.empty()) return "";
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  // The leading empty element makes dst start with "//", removed at the end. Trace for base
  // "/a/b/c" and ref "../d": full is "/a/b/../d", dst goes "/", "//a", "//a/b", back to "//a" on
  // "..", then "//a/d", and the doubled slash is dropped to give "/a/d".
  while (found) {
    std::size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = found ? remaining.substr(0, slash) : remaining;
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    // ".." drops the last segment of dst; above the root it leaves "/" and the next segment is
    // written without a separator, so "/../x" gives "/x".
    if (elem == "..") {
      std::string str = dst.substr(1);
      std::size_t index = str.rfind('/');
      dst = "/";
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst.append(elem);
      first = false;
    }
  }
  // A path ending in "." or ".." names a folder and keeps a trailing slash: "/pub/." gives
  // "/pub/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

// Only the scheme is lowercased; every other part stays escaped as written. An empty string, or
// one holding only a fragment, gives a Url with no scheme, host or path.
Result<Url> ParseUrl(std::string_view raw) {
  Url u;
  std::string_view rest = raw;
  // The first "#" ends the URL, so later "#" characters stay in the fragment, and "?" or ":"
  // inside the fragment are never seen by the steps below.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (HasControlByte(raw)) return Malformed(raw, "caractere de controle");
  if (rest.empty()) return u;
  // scheme
  std::size_t i = 0;
  while (i < rest.size() && IsSchemeChar(rest[i], i == 0)) ++i;
  if (i < rest.size() && rest[i] == ':') {
    if (i == 0) return Malformed(raw, "esquema ausente");
    u.scheme = ToLowerAscii(rest.substr(0, i));
    rest = rest.substr(i + 1);
  } else if (!rest.empty() && rest[0] == ':') {
    return Malformed(raw, "esquema ausente");
  }
  // query
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else {
    std::size_t q = rest.find('?');
    if (q != std::string_view::npos) {
      u.rawQuery = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
  }
  // With a scheme, a rest not starting with "/" is opaque, as in "mailto:x". Without one, a colon
  // in the first segment is refused, as in "1a:b".
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    std::size_t colon = rest.find(':'), slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return Malformed(raw, "o primeiro segmento do caminho não pode conter dois-pontos");
    }
  }
  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    std::size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    if (slash != std::string_view::npos) authority = authority.substr(0, slash);
    // The last "@" ends the user information, so an "@" inside the user part stays there.
    std::size_t at = authority.rfind('@');
    std::string_view host = authority;
    if (at != std::string_view::npos) {
      u.hasUser = true;
      u.user = std::string(authority.substr(0, at));
      host = authority.substr(at + 1);
    }
    if (Error e = ParseHost(raw, host)) return e;
    u.host = std::string(host);
  }
  if (!ValidEscapes(rest)) return Malformed(raw, "escape inválido no caminho");
  u.path = std::string(rest);
  return u;
}

// Without a closing "]" everything after "[" is returned; without brackets everything before the
// last ":" is the name.
std::string Url::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    std::size_t close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? h.npos : close - 1));
  }
  std::size_t colon = h.rfind(':');
  return std::string(h.substr(0, colon));
}

std::string Url::Port() const {
  std::string_view h = host;
  std::size_t start = 0;
  if (!h.empty() && h[0] == '[') {
    start = h.find(']');
    if (start == std::string_view::npos) return "";
  }
  // The search starts at "]", so colons inside "[::1]:80" are skipped and only "80" is returned;
  // "[::1]" gives "".
  std::size_t colon = h.find(':', start);
  if (colon == std::string_view::npos) return "";
  return std::string(h.substr(colon + 1));
}

std::string Url::RequestUri() const {
  std::string out = opaque.empty() ? path : opaque;
  if (out.empty()) out = "/";
  if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
  return out;
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || hasUser) {
      if (!host.empty() || !path.empty() || hasUser) out += "//";
      if (hasUser) out += user + "@";
      out += host;
    }
    // A relative path after a host gets a "/" so it does not run into the host name.
    if (!path.empty() && path[0] != '/' && !host.empty()) out += "/";
    out += path;
  }
  if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
  if (hasFragment) out += "#" + fragment;
  return out;
}

Url Url::ResolveReference(const Url& ref) const {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.hasUser) {
    url.path = ResolvePath(ref.path, "");
    return url;
  }
  if (!ref.opaque.empty()) {
    url.hasUser = false;
    url.user.clear();
    url.host.clear();
    url.path.clear();
    return url;
  }
  // A ref with no path and no query keeps the base query, and the base fragment too unless the ref
  // brings its own.
  if (ref.path.empty() && !ref.forceQuery && ref.rawQuery.empty()) {
    url.rawQuery = rawQuery;
    url.forceQuery = forceQuery;
    if (!ref.hasFragment) {
      url.hasFragment = hasFragment;
      url.fragment = fragment;
    }
  }
  url.host = host;
  url.hasUser = hasUser;
  url.user = user;
  url.path = ResolvePath(path, ref.path);
  return url;
}

bool IsLoopbackHost(std::string_view hostname) {
  if (EqualFoldAscii(hostname, "localhost")) return true;
  if (auto v4 = ParseIpv4(hostname)) return (*v4 >> 24) == 127;
  if (auto v6 = ParseIpv6(hostname)) {
    const auto& b = *v6;
    bool zeros10 = true;
    for (int k = 0; k < 10; ++k) zeros10 = zeros10 && b[k] == 0;
    if (zeros10 && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 1)
      return true;  // ::1
    // IPv4-mapped form: ten zero bytes, FF FF, then the IPv4 address, whose first byte must be
    // 127.
    if (zeros10 && b[10] == 0xFF && b[11] == 0xFF) return b[12] == 127;  // ::ffff:127.x.y.z
  }
  return false;
}

}  // namespace lumvik
