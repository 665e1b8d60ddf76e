// The inside of the HTTP client: the transport seam (one request on the wire) and the pure rules
// the client applies around it (header lines, response heads, lengths, redirects, deadlines),
// kept free of WinHTTP so they can be tested alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "common/http.h"
#include "common/url.h"

namespace lumvik::http {

// The end of one exchange's time budget, on the monotonic clock.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  Deadline() = default;  // no limit
  static Deadline After(std::chrono::milliseconds budget);

  bool Limited() const noexcept { return limited_; }
  std::chrono::milliseconds Budget() const noexcept { return budget_; }
  // Time left, zero once passed; only meaningful when Limited().
  std::chrono::milliseconds Remaining() const;
  bool Passed() const { return limited_ && Clock::now() >= at_; }

 private:
  bool limited_ = false;
  std::chrono::milliseconds budget_{0};
  Clock::time_point at_{};
};

// The failure of an exchange whose deadline passed; IsDeadline() holds for it.
Error DeadlineError(const Deadline& deadline);

// How much the next body read asks the transport for. A WinHTTP read under Wine returns only
// once it holds all it asked for (or the body ended), while asking what has arrived first costs
// a second round trip per TLS record. So a body starts by taking what has arrived, and as long
// as it keeps coming fast, each read asks for what its recent rate brings in about kLatency
// (growing at most fourfold per read, never over kMaxRead); a slow body is read as it arrives.
// A body that slows down suddenly can hold back at most one such read.
class ReadSizer {
 public:
  static constexpr std::size_t kMaxRead = 1 << 20;
  static constexpr std::size_t kMinRead = 64 * 1024;  // smaller reads ask what has arrived first
  static constexpr std::chrono::milliseconds kLatency{50};

  // The size of the next read; 0: ask what has arrived and read that. remaining is what the
  // announced length leaves, -1 when none is announced.
  std::size_t Next(std::int64_t remaining) const;
  // The last read (with its asking, if any) gave bytes (> 0) in took.
  void Delivered(std::size_t bytes, std::chrono::steady_clock::duration took);

 private:
  std::size_t next_ = 0;
};

// One request on the wire, from the moment its response head has arrived.
class Exchange {
 public:
  virtual ~Exchange() = default;  // ends the request (a pending operation included)
  virtual int Status() const = 0;
  virtual const HeaderList& ResponseHeaders() const = 0;
  // The Reader contract: *got > 0 and no error, or EndOfFile with *got == 0, or a failure.
  // Ends early with ctx.Err() or DeadlineError when the context ends or the deadline passes.
  virtual Error Read(const Context& ctx, const Deadline& deadline, void* buffer,
                     std::size_t capacity, std::size_t* got) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends GET url with the header block (BuildRequestHeaders) and waits for the response head.
  // Failures are bare causes (ctx.Err(), DeadlineError, a transport error); the client adds
  // the URL.
  virtual Result<std::unique_ptr<Exchange>> Open(const Context& ctx, const Deadline& deadline,
                                                 const Url& url, const std::string& headerBlock) = 0;
};

std::shared_ptr<Transport> NewWinHttpTransport();

// "Name: value\r\n" for each header, in order. Names must be tokens and values free of CR, LF
// and NUL, so no caller text can add a header or a request of its own.
Result<std::string> BuildRequestHeaders(const HeaderList& headers);

struct ResponseHead {
  int status = 0;
  HeaderList headers;
};
// The status line and header lines of a raw head ("HTTP/1.1 200 OK\r\nName: value\r\n...").
// Folded continuation lines are joined to their header.
Result<ResponseHead> ParseResponseHead(std::string_view raw);

// The announced length: -1 when none is announced or the body is sent chunked (the length then
// does not apply); equal repeated values count once; anything else is an error.
Result<std::int64_t> ParseContentLength(const HeaderList& headers);

// 301, 302, 303, 307 and 308: the answers a GET follows.
bool IsRedirectStatus(int status);

// The Location of a redirect resolved against the URL that answered it; only http and https
// with a host can be requested.
Result<Url> ResolveRedirect(const Url& current, std::string_view location);
// The schemes and hosts this client can request.
Error CheckRequestable(const Url& url);

}  // namespace lumvik::http
