/*
 * Fetches a release manifest, either directly or through a catalog that names one. fetchManifest
 * requires a trusted URL and a valid SHA-256 pin, and limits redirects to the same scheme and
 * host. It reads at most kMaxManifestBytes and decodes the body only when its hash matches the
 * pin. fetchCatalog decodes a JSON record and resolves its manifest path against the folder of the
 * catalog's final URL. It then fetches that manifest with the record's hash as the pin and
 * requires both versions to agree.
 */
#include "cmd/worker/fetch.h"

#include <chrono>

#include "cmd/worker/options.h"
#include "common/format.h"
#include "common/http.h"
#include "common/json.h"
#include "common/sha256.h"
#include "common/text.h"

namespace lumvik::worker {

namespace {

constexpr auto kCatalogTimeout = std::chrono::seconds(45);
constexpr auto kManifestTimeout = std::chrono::seconds(60);

struct CatalogRecord {
  std::string Version;
  std::string Manifest;
  std::string SHA256;
};

// Maps the JSON keys version, manifest and sha256 to the record's members for json::Decoder.
constexpr auto jsonFields(const CatalogRecord*) {
  return json::fields(json::field("version", &CatalogRecord::Version),
                      json::field("manifest", &CatalogRecord::Manifest),
                      json::field("sha256", &CatalogRecord::SHA256));
}

const http::HeaderList& documentHeaders() {
  // Identity encoding keeps the body's bytes exactly as served, and those bytes are what the pin's
  // hash is compared against.
  static const http::HeaderList headers = {{"Accept-Encoding", "identity"},
                                           {"User-Agent", "LumvikGRLauncher/0.2"},
                                           {"Accept", "application/json"}};
  return headers;
}

bool sameOrigin(const Url& a, const Url& b) {
  // Host names are compared without regard to case; the port is not compared.
  return a.scheme == b.scheme && EqualFold(a.host, b.host);
}

// Reads the body up to limit + 1 bytes; the caller decides what a longer body means. The buffer
// grows with what arrives (from the announced length, when there is one), so a small manifest
// does not cost the whole limit in memory.
Result<std::string> readLimited(Reader& body, std::size_t limit, std::int64_t announced) {
  std::string data;
  std::size_t size = 65536;
  // Example: an announced length of 1000 with a limit of 5000 starts the buffer at 1001 bytes;
  // with no announced length it starts at 64 KiB, capped at limit + 1.
  if (announced >= 0) size = static_cast<std::size_t>(std::min<std::int64_t>(announced, limit)) + 1;
  data.resize(std::min(size, limit + 1));
  std::size_t got = 0;
  // Reading one byte past the limit lets the caller tell a body of exactly limit bytes from a
  // longer one.
  while (got < limit + 1) {
    if (got == data.size()) data.resize(std::min(data.size() * 2, limit + 1));
    std::size_t n = 0;
    Error e = body.Read(data.data() + got, data.size() - got, &n);
    if (e.IsEndOfFile()) break;
    if (e) return e;
    got += n;
  }
  data.resize(got);
  return data;
}

// The folder of a response's URL, as text ("./" resolved against it).
std::string folderOf(const Url& u) {
  Url dot;
  dot.path = "./";
  return u.ResolveReference(dot).String();
}

}  // namespace

bool validCatalogReference(std::string_view ref) {
  // Accepts manifests/, then exactly four dot-separated groups of digits, then .json, as in
  // manifests/1.2.3.40.json.
  constexpr std::string_view kPrefix = "manifests/", kSuffix = ".json";
  if (ref.size() <= kPrefix.size() + kSuffix.size() || !ref.starts_with(kPrefix) ||
      !ref.ends_with(kSuffix)) {
    return false;
  }
  std::string_view version = ref.substr(kPrefix.size(), ref.size() - kPrefix.size() - kSuffix.size());
  int groups = 0;
  std::size_t digits = 0;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  // Three dots followed by trailing digits make four groups; 1.2.3 and 1.2.3.4. both fail.
  return digits > 0 && groups == 3;
}

Error catalogRedirect(const Url& original, const Url& next, const std::vector<Url>& via) {
  // A redirect is refused once via holds kMaxRedirectRequests entries, or when it leaves the first
  // URL's scheme and host.
  if (via.size() >= kMaxRedirectRequests || !sameOrigin(next, original)) {
    return Error::New("redirecionamento de catálogo não permitido");
  }
  return Error();
}

Error manifestRedirect(const Url& original, const Url& next, const std::vector<Url>& via) {
  if (via.size() >= kMaxRedirectRequests || !sameOrigin(next, original) ||
      !trustedURL(next.String()).ok()) {
    return Error::New("redirecionamento de manifesto não permitido");
  }
  return Error();
}

Result<Publication> fetchManifest(const Context& ctx, const std::string& manifestUrl,
                                  const std::string& pin) {
  Result<Url> original = trustedURL(manifestUrl);
  if (!original.ok()) return original.error();
  Sha256Digest want;
  // The pin is checked before any request is made, so a bad pin never reaches the network.
  if (!validPin(pin) || !ParseDigest(pin, &want)) return Error::New("pin SHA-256 inválido");

  http::ClientOptions options;
  options.timeout = kManifestTimeout;
  options.redirect = [first = *original](const Url& next, const std::vector<Url>& via) {
    return manifestRedirect(first, next, via);
  };
  http::Client client(options);
  auto response = client.Get(ctx, manifestUrl, documentHeaders());
  if (!response.ok()) return response.error();
  http::Response& r = **response;
  if (r.Status() != 200) return Errorf("manifesto: HTTP %d", r.Status());
  if (Error e = http::RequireIdentityEncoding(r.Headers())) return Errorf("manifesto: %w", e);
  // An announced length over the limit is refused before any body is read; a negative (unknown)
  // length falls through to the read limit.
  if (r.ContentLength() > release::kMaxManifestBytes) {
    return Error::New("manifesto excede o limite permitido");
  }
  Result<std::string> body = readLimited(r.Body(), static_cast<std::size_t>(release::kMaxManifestBytes),
                                             r.ContentLength());
  if (!body.ok()) return body.error();
  if (body->size() > static_cast<std::size_t>(release::kMaxManifestBytes)) {
    return Error::New("manifesto excede o limite permitido");
  }
  if (!DigestEqual(Sha256Of(*body), want)) {
    return Error::New("SHA-256 do manifesto não confere; publicação não foi aplicada");
  }
  Result<release::Manifest> manifest = release::Decode(*body);
  if (!manifest.ok()) return manifest.error();
  return Publication{folderOf(r.FinalUrl()), std::move(*manifest)};
}

Result<Publication> fetchCatalog(const Context& ctx, const std::string& catalogUrl) {
  Result<Url> original = trustedURL(catalogUrl);
  if (!original.ok()) return original.error();

  http::ClientOptions options;
  options.timeout = kCatalogTimeout;
  options.redirect = [first = *original](const Url& next, const std::vector<Url>& via) {
    return catalogRedirect(first, next, via);
  };
  http::Client client(options);
  auto response = client.Get(ctx, catalogUrl, documentHeaders());
  if (!response.ok()) return response.error();
  http::Response& r = **response;
  if (r.Status() != 200) return Errorf("catálogo: HTTP %d", r.Status());
  if (Error e = http::RequireIdentityEncoding(r.Headers())) return Errorf("catálogo: %w", e);
  Result<std::string> body = readLimited(r.Body(), kMaxCatalogBytes, r.ContentLength());
  if (!body.ok()) return body.error();
  if (body->size() > kMaxCatalogBytes) return Error::New("catálogo muito grande");
  Url finalUrl = r.FinalUrl();
  // The response is closed once its body is read, before the manifest request opens another one.
  r.Close();

  CatalogRecord record;
  json::Decoder decoder(*body);
  if (Error e = decoder.Decode(&record)) return e;
  if (!decoder.AtEnd()) return Error::New("conteúdo adicional no catálogo");
  if (!validCatalogReference(record.Manifest) || !validPin(record.SHA256)) {
    return Error::New("referência de catálogo inválida");
  }
  Url base;
  base.path = "./";
  Url folder = finalUrl.ResolveReference(base);
  Result<Url> reference = ParseUrl(record.Manifest);
  if (!reference.ok()) return Error::New("referência de catálogo inválida");
  // The record's hash becomes the manifest's pin, so the catalog fixes the manifest's exact bytes.
  Result<Publication> pub = fetchManifest(ctx, folder.ResolveReference(*reference).String(), record.SHA256);
  if (!pub.ok()) return pub.error();
  if (record.Version != pub->manifest.Version) {
    return Error::New("versão do catálogo diverge do manifesto");
  }
  // The base becomes the catalog's folder, replacing the one fetchManifest derived from the
  // manifest's own URL.
  pub->baseUrl = folder.String();
  return pub;
}

}  // namespace lumvik::worker
