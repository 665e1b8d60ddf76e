/*
 * Implements the GET client and the pure rules it applies around a transport. Client::Get checks
 * the URL and builds the header block once, then loops over hops. Each hop checks cancellation and
 * the one deadline, then opens an Exchange through the Transport. A redirect is resolved and
 * offered to the caller's hook; any other answer has its Content-Length parsed and its live
 * Exchange handed to a Response. The Response's BodyReader then reads through that Exchange with
 * the same context and deadline.
 */
#include "common/http.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/format.h"
#include "common/http_transport.h"
#include "common/text.h"

namespace lumvik::http {

namespace {

// The characters HTTP allows in a token; space, colon, CR and LF fall to default, so names like
// "Bad Name" or "X:Y" are refused.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Strips only spaces and tabs at both ends; an all-blank input becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// %w keeps the cause wrapped, so checks such as IsCanceled still hold on the returned error.
Error RequestFailed(const Url& url, const Error& cause) {
  return Errorf("GET %s: %w", url.String(), cause);
}

}  // namespace

// Only the first match counts; an absent header and an empty one both give "", which HasHeader
// tells apart.
std::string FindHeader(const HeaderList& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (EqualFoldAscii(h.name, name)) return h.value;
  }
  return "";
}

bool HasHeader(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return EqualFoldAscii(h.name, name); });
}

// Every Content-Encoding header is split on commas: " Identity " or an empty item passes,
// "identity, br" fails on its second item, and the error quotes that header's whole value.
Error RequireIdentityEncoding(const HeaderList& headers) {
  for (const Header& h : headers) {
    if (!EqualFoldAscii(h.name, "Content-Encoding")) continue;
    std::string_view rest = h.value;
    // After the last item find gives npos, substr takes the rest and the loop ends.
    for (;;) {
      const std::size_t comma = rest.find(',');
      std::string_view coding = TrimSpace(rest.substr(0, comma));
      if (!coding.empty() && !EqualFoldAscii(coding, "identity")) {
        return Errorf("codificação de conteúdo não permitida: %q", h.value);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return {};
}

// ---- deadline ------------------------------------------------------------------------------

Deadline Deadline::After(std::chrono::milliseconds budget) {
  // A zero or negative budget leaves the default unlimited Deadline, whose Budget() reads zero and
  // which never passes.
  Deadline d;
  if (budget.count() > 0) {
    d.limited_ = true;
    d.budget_ = budget;
    d.at_ = Clock::now() + budget;
  }
  return d;
}

std::chrono::milliseconds Deadline::Remaining() const {
  // Rounding up keeps 0.3 ms left from reading as zero before the deadline; the clamp turns any
  // overrun into zero.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

Error DeadlineError(const Deadline& deadline) {
  std::int64_t ms = deadline.Budget().count();
  // Whole seconds print as seconds: a 45000 ms budget gives "45 s", while 1500 ms stays "1500 ms".
  std::string budget = ms % 1000 == 0 ? Sprintf("%d s", ms / 1000) : Sprintf("%d ms", ms);
  return Error::Wrapping(Sprintf("tempo limite da requisição esgotado (%s)", budget),
                         {Error::DeadlineExceeded()});
}

// ---- read sizes ----------------------------------------------------------------------------

std::size_t ReadSizer::Next(std::int64_t remaining) const {
  // Zero (ask what has arrived) and a negative remaining (no announced length) pass uncapped;
  // otherwise e.g. next_ 65536 with 1000 left gives 1000.
  if (next_ == 0 || remaining < 0) return next_;
  return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(next_), remaining));
}

void ReadSizer::Delivered(std::size_t bytes, std::chrono::steady_clock::duration took) {
  // The one-microsecond floor keeps a zero duration from dividing by zero.
  const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-6);
  // Bytes per second times kLatency: 16 KiB in 100 µs is about 163.8 MB/s, about 8.19 MB in 50 ms.
  const double inLatency = static_cast<double>(bytes) / seconds *
                           std::chrono::duration<double>(kLatency).count();
  // Growth is capped at four times this read and at kMaxRead, so that example yields 65536.
  const double cap = static_cast<double>(std::min(kMaxRead, 4 * bytes));
  const auto size = static_cast<std::size_t>(std::min(inLatency, cap));
  // 16 KiB in 0.1 s brings only 8192 bytes in 50 ms, below kMinRead, so next_ becomes 0.
  next_ = size < kMinRead ? 0 : size;
}

// ---- pure rules ----------------------------------------------------------------------------

Result<std::string> BuildRequestHeaders(const HeaderList& headers) {
  std::string block;
  for (const Header& h : headers) {
    bool nameOk = !h.name.empty() && std::all_of(h.name.begin(), h.name.end(), IsTokenChar);
    // The explicit length 3 keeps the NUL in the set; the literal alone would stop before it.
    bool valueOk = h.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
    if (!nameOk || !valueOk) {
      return Errorf("cabeçalho de requisição inválido: %q", h.name + ": " + h.value);
    }
    block.append(h.name).append(": ").append(h.value).append("\r\n");
  }
  return block;
}

Result<ResponseHead> ParseResponseHead(std::string_view raw) {
  ResponseHead head;
  // The status line ends at the first LF; a trailing CR is dropped, so bare-LF heads parse too.
  std::size_t end = raw.find('\n');
  std::string_view statusLine = raw.substr(0, end);
  if (!statusLine.empty() && statusLine.back() == '\r') statusLine.remove_suffix(1);
  // "HTTP/x.y SSS reason"
  std::size_t sp = statusLine.find(' ');
  // Without a space the code stays empty and the size check below refuses the line.
  std::string_view code = sp == std::string_view::npos ? std::string_view()
                                                        : statusLine.substr(sp + 1, 3);
  bool codeOk = statusLine.substr(0, 5) == "HTTP/" && code.size() == 3 &&
                std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                (statusLine.size() == sp + 4 || statusLine[sp + 4] == ' ');
  if (!codeOk) return Errorf("resposta HTTP inválida: %q", std::string(statusLine));
  head.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');

  std::string_view rest = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines, the one ending the head included, are skipped rather than ending the loop.
    if (line.empty()) continue;
    // A line opening with a blank continues the previous header: "a" then "  b" gives "a b".
    // Before any header it must instead hold a colon.
    if ((line[0] == ' ' || line[0] == '\t') && !head.headers.empty()) {
      std::string& value = head.headers.back().value;
      value.append(" ").append(TrimBlanks(line));
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return Errorf("cabeçalho de resposta inválido: %q", std::string(line));
    }
    head.headers.push_back(Header{std::string(TrimBlanks(line.substr(0, colon))),
                                  std::string(TrimBlanks(line.substr(colon + 1)))});
  }
  return head;
}

Result<std::int64_t> ParseContentLength(const HeaderList& headers) {
  for (const Header& h : headers) {
    // Any non-identity Transfer-Encoding gives -1 even beside a Content-Length.
    if (EqualFoldAscii(h.name, "Transfer-Encoding") && !EqualFoldAscii(h.value, "identity")) {
      return std::int64_t{-1};
    }
  }
  std::int64_t length = -1;
  for (const Header& h : headers) {
    if (!EqualFoldAscii(h.name, "Content-Length")) continue;
    std::string_view v = TrimBlanks(h.value);
    std::int64_t n = 0;
    // At most 18 digits keeps n below 10^18, within int64, so the loop cannot overflow; a 20-digit
    // value is refused.
    bool ok = !v.empty() && v.size() <= 18;
    for (char c : v) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    // Repeats must agree: "5" twice gives 5, "5" then "6" fails; signs, exponents and empty values
    // fail the digit check.
    if (!ok || (length >= 0 && n != length)) {
      return Errorf("Content-Length inválido na resposta: %q", h.value);
    }
    length = n;
  }
  return length;
}

bool IsRedirectStatus(int status) {
  // Other codes such as 300 or 304 reach the caller as ordinary responses.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Error CheckRequestable(const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Errorf("esquema de URL não suportado: %q", url.scheme);
  }
  if (url.Hostname().empty()) return Error::New("URL sem servidor");
  std::string port = url.Port();
  // Port 0, above 65535 or longer than five digits is refused; an empty port is not checked.
  if (!port.empty() && (port.size() > 5 || std::stoi(port) > 65535 || std::stoi(port) == 0)) {
    return Errorf("porta inválida: %s", port);
  }
  return Error();
}

Result<Url> ResolveRedirect(const Url& current, std::string_view location) {
  Result<Url> ref = ParseUrl(TrimBlanks(location));
  if (!ref.ok()) return Errorf("Location inválido no redirecionamento: %w", ref.error());
  Url next = current.ResolveReference(*ref);
  // A fragment names a place in a document, never a different request.
  next.hasFragment = false;
  next.fragment.clear();
  // Checked before the caller's hook sees it, so a redirect to ftp fails without calling the hook.
  if (Error e = CheckRequestable(next)) return Errorf("Location inválido no redirecionamento: %w", e);
  return next;
}

// ---- response ------------------------------------------------------------------------------

class Response::BodyReader : public Reader {
 public:
  explicit BodyReader(Response* r) : r_(r) {}
  Error Read(void* buffer, std::size_t capacity, std::size_t* got) override {
    *got = 0;
    // After Close the exchange is gone and every read reports end of file.
    if (!r_->exchange_) return Error::EndOfFile();
    // A zero-capacity read succeeds with nothing read and never touches the transport.
    if (capacity == 0) return Error();
    // The context and deadline stored by Get apply, so body reads spend the request's budget.
    Error e = r_->exchange_->Read(r_->ctx_, *r_->deadline_, buffer, capacity, got);
    // Success and end of file pass through unwrapped so callers can test IsEndOfFile; other
    // failures gain the URL.
    if (!e || e.IsEndOfFile()) return e;
    return Errorf("ler resposta de %s: %w", r_->url_.String(), e);
  }

 private:
  Response* r_;
};

// Deadline is only forward-declared in the public header, so it is held by pointer.
Response::Response() : deadline_(std::make_unique<Deadline>()) {
  body_ = std::make_unique<BodyReader>(this);
}
Response::~Response() = default;

Reader& Response::Body() noexcept { return *body_; }
// Destroying the Exchange ends the request; status and headers stay readable.
void Response::Close() { exchange_.reset(); }

// ---- client --------------------------------------------------------------------------------

Client::Client(ClientOptions options) : Client(std::move(options), NewWinHttpTransport()) {}
Client::Client(ClientOptions options, std::shared_ptr<Transport> transport)
    : options_(std::move(options)), transport_(std::move(transport)) {}
Client::~Client() = default;

Result<std::unique_ptr<Response>> Client::Get(const Context& ctx, std::string_view rawUrl,
                                              const HeaderList& headers) {
  // Taken once, before parsing, and reused by every hop and by the Response.
  const Deadline deadline = Deadline::After(options_.timeout);
  Result<Url> parsed = ParseUrl(rawUrl);
  if (!parsed.ok()) return Errorf("GET %s: %w", std::string(rawUrl), parsed.error());
  Url current = std::move(parsed).value();
  if (Error e = CheckRequestable(current)) return RequestFailed(current, e);
  // Built and checked once; every hop sends the same block.
  Result<std::string> block = BuildRequestHeaders(headers);
  if (!block.ok()) return RequestFailed(current, block.error());

  std::vector<Url> via;
  for (;;) {
    // Both are checked before each Open, so a cancelled or expired request sends nothing more.
    if (Error e = ctx.Err()) return RequestFailed(current, e);
    if (deadline.Passed()) return RequestFailed(current, DeadlineError(deadline));
    Result<std::unique_ptr<Exchange>> opened = transport_->Open(ctx, deadline, current, *block);
    if (!opened.ok()) return RequestFailed(current, opened.error());
    std::unique_ptr<Exchange> exchange = std::move(opened).value();
    // Appended only after a successful Open and including the current URL, so the hook sees every
    // request made, oldest first.
    via.push_back(current);

    const int status = exchange->Status();
    std::string location = FindHeader(exchange->ResponseHeaders(), "Location");
    // A redirect status without Location falls through and is returned as a response.
    if (IsRedirectStatus(status) && !location.empty()) {
      exchange.reset();  // this hop is over before the next begins
      Result<Url> next = ResolveRedirect(current, location);
      if (!next.ok()) return RequestFailed(current, next.error());
      // Without a hook every redirect is refused.
      Error refused = options_.redirect ? options_.redirect(*next, via)
                                        : Error::New("redirecionamento não permitido");
      // The refusal is reported against the refused target, not the URL that redirected.
      if (refused) return RequestFailed(*next, refused);
      current = std::move(next).value();
      continue;
    }

    Result<std::int64_t> length = ParseContentLength(exchange->ResponseHeaders());
    if (!length.ok()) return RequestFailed(current, length.error());
    std::unique_ptr<Response> r(new Response());
    r->status_ = status;
    r->contentLength_ = *length;
    r->url_ = std::move(current);
    // Copied now because the exchange is moved into the Response next.
    r->headers_ = exchange->ResponseHeaders();
    r->ctx_ = ctx;
    *r->deadline_ = deadline;
    r->exchange_ = std::move(exchange);
    return r;
  }
}

}  // namespace lumvik::http
