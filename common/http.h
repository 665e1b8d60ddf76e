// The suite's one HTTP client (GET only), over WinHTTP.
//
// What it guarantees:
// - Redirects are never followed by WinHTTP itself. Each one is resolved against the URL that
//   answered it and handed to the caller's redirect hook with every request made so far; the
//   hook may refuse it, and without a hook no redirect is followed. The response's URL is
//   therefore exactly the last one requested.
// - The status, the announced Content-Length and the headers are known before any body byte is
//   read, so a caller can refuse an oversized answer without downloading it.
// - One deadline covers the whole exchange: connecting, sending, the response head of every
//   hop and every body read. Cancelling the run context ends a request at once, even one
//   stalled inside WinHTTP; the error then satisfies IsCanceled().
// - The body is the bytes that arrived, nothing more: a body cut short may read as complete
//   (WinHTTP under Wine does not notice), so callers check sizes and digests themselves. With an
//   announced length the body ends after exactly that many bytes.
// - A body reaches the caller as it arrives. The client reads ahead into its own buffers (each
//   read at most 1 MiB, and only what the body's recent rate brings in about 50 ms; the next one
//   starts while the caller takes the last), so a body that slows down suddenly holds back no
//   more than one such read.
// - A request reuses the connection of an earlier one to the same host (keep-alive) when that
//   one's body was read to its end.
// - No proxy, no cookies, no automatic authentication, no content decoding.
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
#include "common/io.h"
#include "common/url.h"

namespace lumvik::http {

struct Header {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<Header>;

// The first value of a header, names compared ignoring letter case; empty when absent.
std::string FindHeader(const HeaderList& headers, std::string_view name);
bool HasHeader(const HeaderList& headers, std::string_view name);

// Every request asks for "identity" and the client decodes nothing, so an answer whose
// Content-Encoding names any other coding would be read as raw bytes: it is refused with
// "codificação de conteúdo não permitida: %q".
Error RequireIdentityEncoding(const HeaderList& headers);

// Asked before a redirect is followed: next is the Location resolved against the URL that
// answered, via the requests already made (oldest first, the one that redirected last).
// An error refuses the redirect; the request then fails with an error containing its text.
using RedirectHook = std::function<Error(const Url& next, const std::vector<Url>& via)>;

struct ClientOptions {
  // The whole exchange of one request, body reads included; zero means no limit. Set one: a
  // request given up on keeps its connection until WinHTTP's own time-outs, which follow it.
  std::chrono::milliseconds timeout{0};
  RedirectHook redirect;
};

class Deadline;
class Exchange;
class Transport;

class Response {
 public:
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  int Status() const noexcept { return status_; }
  // The announced body length, -1 when the response announces none.
  std::int64_t ContentLength() const noexcept { return contentLength_; }
  // The URL of the request that gave this response (after every redirect).
  const Url& FinalUrl() const noexcept { return url_; }
  const HeaderList& Headers() const noexcept { return headers_; }
  std::string Header(std::string_view name) const { return FindHeader(headers_, name); }

  // The body, read in pieces; ends with Error::EndOfFile(). Reads stop at the deadline or when
  // the context ends.
  Reader& Body() noexcept;
  // Releases the connection; reading afterwards gives EndOfFile. The destructor closes too.
  void Close();

 private:
  friend class Client;
  class BodyReader;
  Response();

  int status_ = 0;
  std::int64_t contentLength_ = -1;
  Url url_;
  HeaderList headers_;
  Context ctx_;
  std::unique_ptr<Deadline> deadline_;
  std::unique_ptr<Exchange> exchange_;
  std::unique_ptr<BodyReader> body_;
};

class Client {
 public:
  // A client over WinHTTP.
  explicit Client(ClientOptions options);
  // A client over another transport (tests).
  Client(ClientOptions options, std::shared_ptr<Transport> transport);
  ~Client();

  // GET with exactly the caller's headers (WinHTTP adds only Host and, for keep-alive,
  // Connection). Fails on a transport error, a refused redirect, the deadline or cancellation;
  // any status is a response.
  Result<std::unique_ptr<Response>> Get(const Context& ctx, std::string_view url,
                                        const HeaderList& headers);

 private:
  ClientOptions options_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace lumvik::http
