// URL parsing and reference resolution (RFC 3986) for the publisher's addresses. Paths, queries
// and fragments are kept as written (escaped), so a URL prints back exactly as it came.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik {

struct Url {
  std::string scheme;     // lower case
  std::string opaque;     // "mailto:x" style remainder (no "//" and no "/")
  bool hasUser = false;   // an "@" was present in the authority
  std::string user;       // the user information as written
  std::string host;       // host and optional ":port" as written, "[...]" kept for IPv6
  std::string path;       // escaped path
  bool forceQuery = false;
  std::string rawQuery;
  bool hasFragment = false;
  std::string fragment;   // as written, without "#"

  bool IsAbs() const { return !scheme.empty(); }
  // Host without port and without IPv6 brackets.
  std::string Hostname() const;
  std::string Port() const;
  // Path with the query, as sent in a request line ("/" when empty).
  std::string RequestUri() const;
  std::string String() const;
  // This URL as the base for a relative reference.
  Url ResolveReference(const Url& ref) const;
};

Result<Url> ParseUrl(std::string_view raw);

// True for "localhost" (any case) or a loopback IP literal (127.0.0.0/8, ::1, ::ffff:127.x.y.z).
bool IsLoopbackHost(std::string_view hostname);

}  // namespace lumvik
