/*
 * Guards and performs the self-updater's HTTPS traffic. SafeURL decides whether an address may be
 * fetched. request applies it before connecting, and the client applies it again on each redirect
 * through checkRedirect. Every answer must then be status 200 with identity encoding. FetchCatalog
 * reads a bounded envelope and hands it to Verify. Download streams the installer into a temporary
 * file beside its target, counting and hashing each chunk, and renames it into place only when
 * size and digest match the catalog.
 */
#include "internal/selfupdate/network.h"

#include <windows.h>

#include "common/build_settings.h"
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/catalog.h"
#include "internal/selfupdate/deadline.h"
#include "internal/selfupdate/platform_windows.h"

namespace lumvik::selfupdate {

namespace {

// Each prefix ends in a slash, so "/lumvikupdates/launcher" alone does not match.
constexpr std::string_view kPrefixes[] = {"/lumvikupdates/launcher/", "/lumvikgames/launcher/"};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path with its percent escapes decoded; false for a malformed escape.
bool unescapePath(std::string_view in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Both digits must exist and be hex, so "%zz" or a trailing "%4" fails. "%2e" gives 2*16+14 =
    // 46, a '.', and i then skips the two digits.
    int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
    int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

}  // namespace

bool SafeURL(std::string_view address) {
  Result<Url> u = ParseUrl(address);
  if (!u.ok()) return false;
  if (u->scheme != "https" || !u->opaque.empty()) return false;
  // An exact comparison; the test table shows "localhost:443", "localhost:", "localhost." and
  // "LOCALHOST" all failing SafeURL.
  if (u->host != build::kUpdateHostUtf8) return false;
  if (u->hasUser || u->hasFragment) return false;
  std::string path;
  // The prefix and ".." checks run on the decoded path, so "%2e%2e" counts as "..". The query is
  // never looked at.
  if (!unescapePath(u->path, &path)) return false;
  bool prefixed = false;
  for (std::string_view p : kPrefixes) prefixed = prefixed || path.rfind(p, 0) == 0;
  return prefixed && path.find("..") == std::string::npos;
}

std::string CatalogUrl() {
  return std::string("https://") + build::kUpdateHostUtf8 + "/lumvikupdates/launcher/latest.json";
}

const http::HeaderList& RequestHeaders() {
  static const http::HeaderList headers = {
      {"Accept-Encoding", "identity"},
      {"User-Agent", std::string("LumvikGRLauncher/") + build::kLauncherVersionUtf8},
      {"Accept", "application/json, application/octet-stream"}};
  return headers;
}

bool IdentityEncoding(const http::HeaderList& headers) {
  for (const http::Header& h : headers) {
    if (EqualFoldAscii(h.name, "Content-Encoding") && !h.value.empty() && h.value != "identity") return false;
  }
  return true;
}

Error checkRedirect(const Url& next, const std::vector<Url>& via) {
  // via holds the requests already made. The test lets sizes 1 to 4 pass and blocks the fifth, and
  // each hop target is checked in full.
  if (via.size() > 4 || !SafeURL(next.String())) return Error::New("redirect blocked");
  return Error();
}

Result<std::unique_ptr<http::Response>> request(const Context& ctx, std::string_view address) {
  // Checked before any client exists, so a refused address never opens a connection.
  if (!SafeURL(address)) return Error::New("URL blocked");
  http::Client client(http::ClientOptions{std::chrono::milliseconds(kClientTimeout), checkRedirect});
  Result<std::unique_ptr<http::Response>> r = client.Get(ctx, address, RequestHeaders());
  if (!r.ok()) return ExplainCancel(ctx, r.error());
  http::Response& resp = **r;
  if (resp.Status() != 200) {
    resp.Close();
    return Errorf("HTTP %d", resp.Status());
  }
  if (!IdentityEncoding(resp.Headers())) {
    resp.Close();
    return Error::New("unexpected HTTP encoding");
  }
  return r;
}

// The catalog is reset first, so a failed fetch leaves an empty Catalog rather than an earlier
// one.
FetchedCatalog FetchCatalog(const Context& ctx, Catalog* catalog) {
  FetchedCatalog out;
  *catalog = Catalog();
  Result<std::unique_ptr<http::Response>> r = request(ctx, CatalogUrl());
  if (!r.ok()) {
    out.error = r.error();
    return out;
  }
  std::unique_ptr<http::Response> resp = std::move(r).value();
  char buffer[16384];
  // want shrinks toward kEnvelopeLimit + 1, so at most one byte past the limit is read. With a
  // limit of 100, the first read asks for 101 bytes, and an oversize envelope reaches Verify as
  // 101 bytes.
  while (out.bytes.size() <= kEnvelopeLimit) {
    std::size_t want = std::min(sizeof buffer, kEnvelopeLimit + 1 - out.bytes.size());
    std::size_t got = 0;
    Error e = resp->Body().Read(buffer, want, &got);
    out.bytes.append(buffer, got);
    if (e.IsEndOfFile()) break;
    if (e) {
      out.error = ExplainCancel(ctx, e);
      return out;
    }
  }
  resp->Close();
  out.error = Verify(out.bytes, catalog);
  return out;
}

Error Download(const Context& ctx, std::string_view target, const ProgressFunc& progress,
               const Catalog& catalog) {
  if (Error e = NoLinks(target)) return e;
  std::string folder = winpath::Dir(target);
  if (Error e = MakeFolders(folder)) return e;
  Result<std::unique_ptr<http::Response>> r = request(ctx, catalog.URL);
  if (!r.ok()) return r.error();
  std::unique_ptr<http::Response> resp = std::move(r).value();
  if (resp->ContentLength() >= 0 && resp->ContentLength() != catalog.Size) {
    return Error::New("unexpected download size");
  }
  // The temporary file lies in target's folder, so the final rename stays on one volume. Any early
  // return below destroys it, and its destructor deletes it.
  Result<TempFile> temp = TempFile::Create(folder, ".download-");
  if (!temp.ok()) return temp.error();

  const auto start = std::chrono::steady_clock::now();
  Sha256 sha;
  std::vector<char> buffer(kDownloadReadSize);
  std::int64_t received = 0;
  for (;;) {
    std::size_t got = 0;
    Error e = resp->Body().Read(buffer.data(), buffer.size(), &got);
    if (got > 0) {
      received += static_cast<std::int64_t>(got);
      // Checked before writing, so no byte past catalog.Size reaches the disk.
      if (received > catalog.Size) return Error::New("download exceeds size");
      if (Error w = temp->Write(buffer.data(), got)) return w;
      sha.Update(buffer.data(), got);
      if (progress) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // This is the average rate since the start: 3,000,000 bytes after 1.5 s reports 2,000,000,
        // and zero elapsed time reports 0.
        auto rate = seconds > 0 ? static_cast<std::int64_t>(static_cast<double>(received) / seconds) : 0;
        progress(received, catalog.Size, rate);
      }
    }
    if (e.IsEndOfFile()) break;
    if (e) return ExplainCancel(ctx, e);
  }
  resp->Close();
  if (received != catalog.Size || sha.FinishHex() != catalog.SHA256) {
    return Error::New("download integrity mismatch");
  }
  if (Error e = temp->FlushAndClose()) return e;
  return temp->CommitTo(target);
}

}  // namespace lumvik::selfupdate
