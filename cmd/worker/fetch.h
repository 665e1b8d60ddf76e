// The publication fetch: the catalog "latest.json" and the pinned release manifest, refusing
// anything that could substitute another publication, and the release base URL from which
// the update engine fetches the content blocks.
#pragma once

#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/url.h"
#include "internal/release/manifest.h"

namespace lumvik::worker {

inline constexpr std::size_t kMaxCatalogBytes = 65536;
inline constexpr int kMaxRedirectRequests = 5;  // a redirect is refused once 5 requests were made

struct Publication {
  std::string baseUrl;  // the folder of the document the launcher named, ending in "/"
  release::Manifest manifest;
};

Result<Publication> fetchCatalog(const Context& ctx, const std::string& catalogUrl);
Result<Publication> fetchManifest(const Context& ctx, const std::string& manifestUrl,
                                  const std::string& pin);

// The redirect rules of the two clients: original is the address first requested, via the
// requests already made.
Error catalogRedirect(const Url& original, const Url& next, const std::vector<Url>& via);
Error manifestRedirect(const Url& original, const Url& next, const std::vector<Url>& via);

// "manifests/<a>.<b>.<c>.<d>.json" with decimal groups.
bool validCatalogReference(std::string_view reference);

}  // namespace lumvik::worker
