// The HTTP transport over asynchronous WinHTTP.
//
// Why asynchronous: no WinHTTP call blocked on a stalled connection can be woken from outside
// (under Wine, closing its handle wakes neither a synchronous nor an asynchronous operation;
// it ends only at WinHTTP's own receive time-out). So every operation is started and then
// waited for by us, together with the context's event and the deadline; giving up closes the
// request and returns at once, and WinHTTP finishes the abandoned operation on its own.
//
// Reading: each asynchronous operation costs a hand-over to one of WinHTTP's threads and back
// (0.1 to 0.3 ms under Wine), and Wine receives a TLS body 8 KiB at a time whatever is asked. So
// the body is read in the largest pieces its rate allows (ReadSizer), not one TLS record per
// query and read. While the caller takes one read's bytes (and writes and hashes them), the
// next sized read is already under way into a second buffer, so the caller's own work does not
// add to the transfer time.
//
// Lifetime: WinHTTP may call back for an abandoned request until it reports the handle closing.
// The per-request state, and the buffer WinHTTP reads into, are therefore shared between the
// exchange and WinHTTP and freed by whichever lets go last. WinHTTP's own time-outs are set a
// little beyond the deadline, so an abandoned request holds its connection no longer than that.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/format.h"
#include "common/handles.h"
#include "common/http_transport.h"
#include "common/text.h"

namespace lumvik::http {

namespace {

constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT: Wine reports WinHTTP's time-outs so

struct InternetTraits {
  using Type = HINTERNET;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueResource<InternetTraits>;

std::string CertificateProblems(DWORD flags) {
  struct Flag {
    DWORD bit;
    const char* text;
  } const known[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "autoridade não confiável"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "nome não confere"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "fora da validade"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revogado"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "revogação não verificada"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "inválido"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "uso indevido"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "erro do canal seguro"},
  };
  std::string out;
  for (const Flag& f : known) {
    if (!(flags & f.bit)) continue;
    if (!out.empty()) out += ", ";
    out += f.text;
  }
  return out;
}

// A WinHTTP failure in the suite's words; the code stays reachable through IsSystem().
Error WinHttpError(DWORD code, DWORD secureFlags = 0) {
  std::string text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
      text = "o servidor não respondeu a tempo";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "nome do servidor não encontrado"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: text = "não foi possível conectar ao servidor"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: text = "a conexão com o servidor foi interrompida"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "resposta inválida do servidor"; break;
    case ERROR_WINHTTP_OPERATION_CANCELLED: text = "requisição interrompida"; break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      text = "certificado do servidor recusado";
      if (std::string why = CertificateProblems(secureFlags); !why.empty()) text += " (" + why + ")";
      break;
    default: {
      wchar_t* buffer = nullptr;
      HMODULE module = GetModuleHandleW(L"winhttp.dll");
      DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                   FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
      if (n > 0 && buffer) {
        while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
        text = WideToUtf8(std::wstring_view(buffer, n));
      }
      if (buffer) LocalFree(buffer);
      if (text.empty()) text = "falha de rede";
    }
  }
  return Error::Wrapping(Sprintf("%s (erro WinHTTP %d)", text, code), {Error::System(code)});
}

// What WinHTTP reports about one request; written by the status callback on WinHTTP's threads.
struct RequestState {
  // One reference for the exchange, one for WinHTTP once it knows the state (given back when
  // WinHTTP reports the handle closing).
  std::atomic<int> refs{1};
  std::mutex mu;
  UniqueHandle completed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD error = 0;         // of the last operation (0: success)
  DWORD bytes = 0;         // bytes available or read by the last operation
  DWORD secureFlags = 0;   // certificate problems seen on this request
  std::chrono::steady_clock::time_point completedAt;  // of the last operation
  // What WinHTTP reads the body into: one buffer the caller takes bytes from while a read into
  // the other may be pending; a buffer only grows while no read into it is pending.
  std::unique_ptr<char[]> buffers[2];
  std::size_t capacities[2] = {0, 0};

  char* BufferOf(int which, std::size_t size) {
    if (capacities[which] < size) {
      buffers[which].reset(new char[size]);
      capacities[which] = size;
    }
    return buffers[which].get();
  }

  void Complete(DWORD err, DWORD n) {
    {
      std::lock_guard<std::mutex> lock(mu);
      error = err;
      bytes = n;
      completedAt = std::chrono::steady_clock::now();
    }
    SetEvent(completed.get());
  }
  void Release() {
    if (refs.fetch_sub(1) == 1) delete this;
  }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* s = reinterpret_cast<RequestState*>(context);
  if (!s) return;  // session and connection handles carry no state
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      s->Complete(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      s->Complete(0, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      s->Complete(0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      auto* r = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      s->Complete(r && r->dwError ? r->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (info) {
        std::lock_guard<std::mutex> lock(s->mu);
        s->secureFlags |= *static_cast<DWORD*>(info);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      s->Release();  // the last callback for this request
      break;
    default:
      break;
  }
}

struct Session {
  UniqueInternet handle;
};

class WinHttpExchange final : public Exchange {
 public:
  WinHttpExchange(std::shared_ptr<Session> session, UniqueInternet connection)
      : session_(std::move(session)), connection_(std::move(connection)), state_(new RequestState) {}

  ~WinHttpExchange() override {
    close();
    state_->Release();
  }

  Error open(const Context& ctx, const Deadline& deadline, const Url& url,
             const std::string& headerBlock) {
    DWORD flags = url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    std::wstring target = Utf8ToWide(url.RequestUri());
    request_ = WinHttpOpenRequest(connection_.get(), L"GET", target.c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request_) return WinHttpError(GetLastError());
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state_);
    state_->refs.fetch_add(1);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
      state_->refs.fetch_sub(1);  // WinHTTP never got it, so it will never give it back
      return WinHttpError(GetLastError());
    }
    DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable)) ||
        !WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) {
      return WinHttpError(GetLastError());
    }
    // WinHTTP's own time-outs must not end the exchange before our deadline does.
    int limit = 0;  // infinite
    if (deadline.Limited()) {
      limit = static_cast<int>(std::min<std::int64_t>(deadline.Remaining().count() + 1000, 0x7FFFFFFF));
    }
    if (!WinHttpSetTimeouts(request_, limit, limit, limit, limit)) return WinHttpError(GetLastError());
    if (!headerBlock.empty()) {
      std::wstring wide = Utf8ToWide(headerBlock);
      if (!WinHttpAddRequestHeaders(request_, wide.c_str(), static_cast<DWORD>(wide.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return WinHttpError(GetLastError());
      }
    }

    if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, context)) {
      return WinHttpError(GetLastError());
    }
    if (Error e = Wait(ctx, deadline)) return e;
    if (!WinHttpReceiveResponse(request_, nullptr)) return WinHttpError(GetLastError());
    if (Error e = Wait(ctx, deadline)) return e;
    return ReadHead();
  }

  int Status() const override { return head_.status; }
  const HeaderList& ResponseHeaders() const override { return head_.headers; }

  Error Read(const Context& ctx, const Deadline& deadline, void* buffer, std::size_t capacity,
             std::size_t* got) override {
    *got = 0;
    if (failure_) return failure_;
    if (held_ == 0 && ended_) return Error::EndOfFile();
    if (Error e = ctx.Err()) return Fail(e);
    if (deadline.Passed()) return Fail(DeadlineError(deadline));
    if (held_ == 0) {
      if (Error e = Fill(ctx, deadline)) return e;
    }
    const std::size_t n = std::min(capacity, held_);
    std::memcpy(buffer, state_->buffers[current_].get() + start_, n);
    start_ += n;
    held_ -= n;
    *got = n;
    return Error();
  }

 private:
  // Waits for the pending operation, the context's end or the deadline, whichever is first.
  // Giving up closes the request and returns at once; WinHTTP ends the operation in its time.
  Error Wait(const Context& ctx, const Deadline& deadline) {
    HANDLE handles[2] = {state_->completed.get(), ctx.DoneEvent()};
    DWORD count = handles[1] ? 2 : 1;
    DWORD r;
    do {  // a timed wait may end a little early: the deadline itself decides
      DWORD ms = INFINITE;
      if (deadline.Limited()) {
        ms = static_cast<DWORD>(std::min<std::int64_t>(deadline.Remaining().count(), 0x7FFFFFFE));
      }
      r = WaitForMultipleObjects(count, handles, FALSE, ms);
    } while (r == WAIT_TIMEOUT && !deadline.Passed());
    if (r == WAIT_OBJECT_0) {
      std::lock_guard<std::mutex> lock(state_->mu);
      lastBytes_ = state_->bytes;
      lastCompletedAt_ = state_->completedAt;
      if (state_->error) return WinHttpError(state_->error, state_->secureFlags);
      return Error();
    }
    close();
    if (Error e = ctx.Err()) return e;
    if (r == WAIT_TIMEOUT) return DeadlineError(deadline);
    return Error::System(GetLastError(), "aguardar", "requisição HTTP");
  }

  // Reads the next part of the body into a buffer of the request (held_ > 0 afterwards), or
  // ends the body: after exactly the announced length without asking WinHTTP again, otherwise
  // when a read gives nothing. Then starts the next sized read, if the rate calls for one.
  Error Fill(const Context& ctx, const Deadline& deadline) {
    if (!ahead_.pending) {
      if (ahead_.failure) return Fail(ahead_.failure);
      if (remaining() == 0) {
        ended_ = true;
        return Error::EndOfFile();
      }
      ahead_.asked = std::chrono::steady_clock::now();
      ahead_.want = sizer_.Next(remaining());
      if (ahead_.want == 0) {
        // Under Wine a read waits until its whole buffer is filled: ask what has arrived first,
        // so a slow body reaches the caller as it comes.
        if (!WinHttpQueryDataAvailable(request_, nullptr)) return Fail(WinHttpError(GetLastError()));
        if (Error e = Wait(ctx, deadline)) return Fail(e);
        if (lastBytes_ == 0) {
          ended_ = true;
          return Error::EndOfFile();
        }
        ahead_.want = std::min<std::size_t>(lastBytes_, ReadSizer::kMaxRead);
        if (remaining() > 0) {
          ahead_.want = static_cast<std::size_t>(std::min<std::int64_t>(ahead_.want, remaining()));
        }
      }
      if (Error e = StartRead(ahead_.want)) return Fail(e);
    }
    ahead_.pending = false;
    if (Error e = Wait(ctx, deadline)) return Fail(e);
    const std::size_t n = std::min<std::size_t>(lastBytes_, ahead_.want);
    if (n == 0) {
      ended_ = true;
      return Error::EndOfFile();
    }
    sizer_.Delivered(n, lastCompletedAt_ - ahead_.asked);
    received_ += static_cast<std::int64_t>(n);
    current_ = 1 - current_;
    start_ = 0;
    held_ = n;
    ReadAhead();
    return Error();
  }

  // Starts a read of size bytes into the buffer the caller is not taking bytes from.
  Error StartRead(std::size_t size) {
    char* into = state_->BufferOf(1 - current_, size);
    if (!WinHttpReadData(request_, into, static_cast<DWORD>(size), nullptr)) {
      return WinHttpError(GetLastError());
    }
    ahead_.pending = true;
    return Error();
  }

  // A failure to start is kept for the next fill, after the bytes already held.
  void ReadAhead() {
    const std::int64_t left = remaining();
    const std::size_t want = sizer_.Next(left);
    if (left == 0 || want == 0) return;
    ahead_.asked = std::chrono::steady_clock::now();
    ahead_.want = want;
    ahead_.failure = StartRead(want);
  }

  std::int64_t remaining() const { return length_ < 0 ? -1 : length_ - received_; }

  Error ReadHead() {
    DWORD size = 0;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return WinHttpError(GetLastError());
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return WinHttpError(GetLastError());
    }
    raw.resize(size / sizeof(wchar_t));
    Result<ResponseHead> head = ParseResponseHead(WideToUtf8(raw));
    if (!head.ok()) return head.error();
    head_ = std::move(head).value();
    // A length the client refuses ends the exchange before any body read.
    Result<std::int64_t> length = ParseContentLength(head_.headers);
    length_ = length.ok() ? *length : -1;
    return Error();
  }

  Error Fail(Error e) {
    failure_ = e;
    close();
    return e;
  }

  void close() {
    if (request_ && !closing_) {
      closing_ = true;
      WinHttpCloseHandle(request_);
    }
  }

  std::shared_ptr<Session> session_;  // outlives every request made in it
  UniqueInternet connection_;         // closed after the request (member order)
  RequestState* state_;
  HINTERNET request_ = nullptr;
  bool closing_ = false;
  ResponseHead head_;
  DWORD lastBytes_ = 0;
  std::chrono::steady_clock::time_point lastCompletedAt_;
  std::int64_t length_ = -1;   // announced body length, -1 when none applies
  std::int64_t received_ = 0;  // body bytes WinHTTP has given
  ReadSizer sizer_;
  struct {
    bool pending = false;  // a read into the other buffer is under way
    std::size_t want = 0;  // its size
    std::chrono::steady_clock::time_point asked;
    Error failure;  // starting the next read failed
  } ahead_;
  int current_ = 1;            // the buffer the caller takes bytes from; reads go into the other
  std::size_t start_ = 0;      // the unread part of the current buffer
  std::size_t held_ = 0;
  bool ended_ = false;
  Error failure_;
};

class WinHttpTransport final : public Transport {
 public:
  Result<std::unique_ptr<Exchange>> Open(const Context& ctx, const Deadline& deadline,
                                         const Url& url, const std::string& headerBlock) override {
    if (Error e = EnsureSession()) return e;
    // Host names are case-insensitive; WinHTTP matches the certificate against what it is given.
    std::string name = ToLowerAscii(url.Hostname());
    // An IPv6 literal keeps its brackets, so the Host header WinHTTP builds from it is valid.
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    std::wstring host = Utf8ToWide(name);
    std::string port = url.Port();
    INTERNET_PORT number = port.empty() ? (url.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT
                                                                 : INTERNET_DEFAULT_HTTP_PORT)
                                        : static_cast<INTERNET_PORT>(std::stoi(port));
    UniqueInternet connection(WinHttpConnect(session_->handle.get(), host.c_str(), number, 0));
    if (!connection) return WinHttpError(GetLastError());
    auto exchange = std::make_unique<WinHttpExchange>(session_, std::move(connection));
    if (Error e = exchange->open(ctx, deadline, url, headerBlock)) return e;
    return std::unique_ptr<Exchange>(std::move(exchange));
  }

 private:
  Error EnsureSession() {
    if (session_) return Error();
    auto s = std::make_shared<Session>();
    s->handle.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!s->handle) return WinHttpError(GetLastError());
    DWORD notify = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                   WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;
    if (WinHttpSetStatusCallback(s->handle.get(), OnStatus, notify, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
      return WinHttpError(GetLastError());
    }
    session_ = std::move(s);
    return Error();
  }

  std::shared_ptr<Session> session_;
};

}  // namespace

std::shared_ptr<Transport> NewWinHttpTransport() { return std::make_shared<WinHttpTransport>(); }

}  // namespace lumvik::http
