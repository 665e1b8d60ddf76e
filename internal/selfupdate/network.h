// The self-updater's network access: one host (the build's update host), HTTPS only, two
// launcher paths, identity encoding only, the same three headers on every request and hop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/http.h"
#include "common/url.h"

namespace lumvik::selfupdate {

struct Catalog;

inline constexpr std::size_t kDownloadReadSize = 131072;
inline constexpr std::chrono::seconds kClientTimeout{900};

// True only for https://<update host>/<launcher path> without port, user, fragment or "..".
bool SafeURL(std::string_view address);
// The catalog's address on the update host.
std::string CatalogUrl();
// The three request headers every request carries.
const http::HeaderList& RequestHeaders();

// True when no Content-Encoding header names anything but exactly "identity" (an empty one names
// nothing). Every such header counts, so "identity" followed by "gzip" is refused, as is a list.
bool IdentityEncoding(const http::HeaderList& headers);

// At most 4 redirects in a row, each to an address SafeURL accepts; else "redirect blocked".
Error checkRedirect(const Url& next, const std::vector<Url>& via);

// GET of a guarded address: status 200 and identity encoding, else an error.
Result<std::unique_ptr<http::Response>> request(const Context& ctx, std::string_view address);

struct FetchedCatalog {
  std::string bytes;  // the raw envelope, also when verification failed
  Error error;        // the fetch's or the verification's error
};
FetchedCatalog FetchCatalog(const Context& ctx, Catalog* catalog);

// Called between reads with (received, expected, bytes per second).
using ProgressFunc = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

// Streams the catalog's installer to a ".download-*" file beside target, checks its size and
// digest, flushes it and renames it onto target; nothing else survives a failure.
Error Download(const Context& ctx, std::string_view target, const ProgressFunc& progress,
               const Catalog& catalog);

}  // namespace lumvik::selfupdate
