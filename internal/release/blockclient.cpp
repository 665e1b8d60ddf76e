/*
 * Fetches content blocks from the publisher's host over HTTP. HostSource implements BlockSource
 * with one client per base URL whose redirect policy is chunkRedirect, and each Fetch hands off to
 * downloadChunk. downloadChunk waits while paused, requests the block's URL from chunkUrl with
 * fixed headers, and rejects the response unless it has status 200 and identity encoding, a
 * declared length that matches, and a body of exactly size bytes hashing to sha256.
 */
#include <chrono>

#include "common/format.h"
#include "common/sha256.h"
#include "common/text.h"
#include "internal/release/engine_internal.h"

namespace lumvik::release {

namespace {

constexpr auto kBlockTimeout = std::chrono::seconds(90);
constexpr std::size_t kMaxBlockRequests = 5;  // the original request and 4 redirects

const http::HeaderList& blockHeaders() {
  static const http::HeaderList headers = {{"Accept-Encoding", "identity"},
                                           {"User-Agent", "LumvikGRLauncher/0.2"},
                                           {"Accept", "application/octet-stream, */*;q=0.8"}};
  return headers;
}

class HostSource : public BlockSource {
 public:
  explicit HostSource(const Url& base) : base_(base), client_(options(base)) {}

  Error Fetch(const Context& ctx, std::string_view sha256, std::int64_t size,
              std::string& data) override {
    return downloadChunk(ctx, client_, base_, sha256, size, data);
  }

 private:
  static http::ClientOptions options(const Url& base) {
    http::ClientOptions o;
    o.timeout = kBlockTimeout;
    o.redirect = [base](const Url& next, const std::vector<Url>& via) {
      return chunkRedirect(base, next, via);
    };
    return o;
  }

  Url base_;
  http::Client client_;
};

}  // namespace

// Refuses a redirect once via already holds kMaxBlockRequests URLs, or when the next URL changes
// scheme or host (hosts compared ignoring case); an empty Error lets the client follow it.
Error chunkRedirect(const Url& base, const Url& next, const std::vector<Url>& via) {
  if (via.size() >= kMaxBlockRequests || next.scheme != base.scheme ||
      !EqualFold(next.host, base.host)) {
    return Error::New("redirecionamento de download não permitido");
  }
  return {};
}

Error downloadChunk(const Context& ctx, http::Client& client, const Url& base,
                    std::string_view sha256, std::int64_t size, std::string& data) {
  if (Error e = WaitIfPaused(ctx)) return e;
  auto response = client.Get(ctx, chunkUrl(base, sha256).String(), blockHeaders());
  if (!response.ok()) return response.error();
  http::Response& r = **response;
  if (r.Status() != 200) return Errorf("download do bloco retornou HTTP %d", r.Status());
  if (Error e = http::RequireIdentityEncoding(r.Headers())) {
    return Errorf("download do bloco: %w", e);
  }
  // A negative ContentLength means no length was declared and is let through; the size and hash
  // check after reading still catches a wrong body.
  if (r.ContentLength() >= 0 && r.ContentLength() != size) {
    return Error::New("tamanho de download inesperado");
  }
  if (Error e = readTransfer(ctx, r.Body(), size, data)) return e;
  // Checked again after reading, because only the content hash proves the bytes are the block that
  // was asked for.
  if (static_cast<std::int64_t>(data.size()) != size || Sha256Hex(data) != sha256) {
    return Errorf("SHA-256/tamanho do bloco não confere: %s", sha256);
  }
  return Error();
}

std::unique_ptr<BlockSource> hostBlocks(const Url& base) { return std::make_unique<HostSource>(base); }

}  // namespace lumvik::release
