// http_probe.exe: one GET through the suite's HTTP client, for the end-to-end tests of the client
// under Wine. Prints one JSON object with what the caller could see: every redirect hook call,
// status, announced length, final URL, headers, the body's size and digest, when each body read
// gave bytes, the error and how long each stage took.
//
//   http_probe -url U [-header "Name: value"]... [-timeout-ms N]
//              [-redirect none|any|same-origin] [-max-requests N] [-refusal TEXT]
//              [-max-length N] [-read N] [-cancel-after-ms N] [-cancel-after-head-ms N]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/context.h"
#include "common/handles.h"
#include "common/http.h"
#include "common/sha256.h"
#include "common/text.h"

using namespace lumvik;
using Clock = std::chrono::steady_clock;

namespace {

std::int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

nlohmann::json ErrorJson(const Error& e) {
  return {{"text", e.Text()}, {"canceled", e.IsCanceled()}, {"deadline", e.IsDeadline()},
          {"system", e.SystemCode()}};
}

struct ProbeOptions {
  std::string url, redirect = "none", refusal = "redirecionamento recusado";
  http::HeaderList headers;
  long long timeoutMs = 0, maxRequests = 0, maxLength = -1, readLimit = -1, cancelAfter = -1;
  // counted from the response head's arrival, so a body-stage cancellation never lands before it
  long long cancelAfterHead = -1;
};

// False (after telling standard error) on a flag it does not know.
bool ParseProbeOptions(int argc, wchar_t** argv, ProbeOptions& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = WideToUtf8(argv[i]), value = WideToUtf8(argv[i + 1]);
    if (flag == "-url") o.url = value;
    else if (flag == "-header") {
      std::size_t colon = value.find(':');
      std::size_t start = value.find_first_not_of(' ', colon + 1);
      o.headers.push_back({value.substr(0, colon),
                           start == std::string::npos ? std::string() : value.substr(start)});
    } else if (flag == "-timeout-ms") o.timeoutMs = std::stoll(value);
    else if (flag == "-redirect") o.redirect = value;
    else if (flag == "-max-requests") o.maxRequests = std::stoll(value);
    else if (flag == "-refusal") o.refusal = value;
    else if (flag == "-max-length") o.maxLength = std::stoll(value);
    else if (flag == "-read") o.readLimit = std::stoll(value);
    else if (flag == "-cancel-after-ms") o.cancelAfter = std::stoll(value);
    else if (flag == "-cancel-after-head-ms") o.cancelAfterHead = std::stoll(value);
    else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      return false;
    }
  }
  return true;
}

// Records each call in out["hooks"] and refuses as the options ask.
http::RedirectHook RecordingRedirectHook(const ProbeOptions& o, const Result<Url>& original,
                                         nlohmann::json& out) {
  return [&o, &original, &out](const Url& next, const std::vector<Url>& via) -> Error {
    nlohmann::json call = {{"next", next.String()}, {"via", nlohmann::json::array()}};
    for (const Url& u : via) call["via"].push_back(u.String());
    out["hooks"].push_back(call);
    if (o.maxRequests > 0 && static_cast<long long>(via.size()) >= o.maxRequests) {
      return Error::New(o.refusal);
    }
    if (o.redirect == "same-origin" &&
        (next.scheme != original->scheme || !EqualFoldAscii(next.host, original->host))) {
      return Error::New(o.refusal);
    }
    return Error();
  };
}

// Cancels the run after a while from the start, or from the response head's arrival.
class Canceller {
 public:
  Canceller(const ProbeOptions& o, const CancelFunc& cancel)
      : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        head_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (o.cancelAfter >= 0) {
      thread_ = std::thread([this, c = cancel, after = o.cancelAfter] {
        if (WaitForSingleObject(stop_.get(), static_cast<DWORD>(after)) == WAIT_TIMEOUT) {
          canceledAt_ = Clock::now();
          c();
        }
      });
    } else if (o.cancelAfterHead >= 0) {
      thread_ = std::thread([this, c = cancel, after = o.cancelAfterHead] {
        HANDLE either[] = {stop_.get(), head_.get()};
        if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        if (WaitForSingleObject(stop_.get(), static_cast<DWORD>(after)) == WAIT_TIMEOUT) {
          canceledAt_ = Clock::now();
          c();
        }
      });
    }
  }
  ~Canceller() { Stop(); }

  void HeadArrived() { SetEvent(head_.get()); }
  void Stop() {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
  }
  // When it cancelled, or zero; set before the cancel call, so a failure it caused finds it set.
  Clock::time_point CanceledAt() const { return canceledAt_; }

 private:
  UniqueHandle stop_, head_;
  Clock::time_point canceledAt_{};
  std::thread thread_;
};

// Reads the body as the options ask into out's reads, byte count and digest; the time of a failed
// read in failedAt.
void ReadBody(http::Response& resp, const ProbeOptions& o, Clock::time_point start, nlohmann::json& out,
              Clock::time_point& failedAt) {
  Sha256 hash;
  std::vector<char> buffer(64 * 1024);
  long long total = 0;
  out["reads"] = nlohmann::json::array();  // [ms since the start, bytes], the first 4096
  for (;;) {
    std::size_t want = buffer.size();
    if (o.readLimit >= 0) want = static_cast<std::size_t>(std::min<long long>(want, o.readLimit - total));
    if (want == 0) break;
    std::size_t got = 0;
    Error e = resp.Body().Read(buffer.data(), want, &got);
    hash.Update(buffer.data(), got);
    total += static_cast<long long>(got);
    if (got > 0 && out["reads"].size() < 4096) out["reads"].push_back({MsSince(start), got});
    if (e.IsEndOfFile()) break;
    if (e) {
      failedAt = Clock::now();
      out["stage"] = "body";
      out["error"] = ErrorJson(e);
      break;
    }
  }
  out["body_bytes"] = total;
  out["body_sha256"] = hash.FinishHex();
}

// The GET and what it answered, into out; the time of a failure in failedAt.
void Probe(const Context& ctx, const ProbeOptions& o, const http::ClientOptions& options, Canceller& canceller,
           Clock::time_point start, nlohmann::json& out, Clock::time_point& failedAt) {
  http::Client client(options);
  Result<std::unique_ptr<http::Response>> r = client.Get(ctx, o.url, o.headers);
  if (!r.ok()) {
    failedAt = Clock::now();
    out["stage"] = "request";
    out["error"] = ErrorJson(r.error());
    return;
  }
  http::Response& resp = **r;
  canceller.HeadArrived();
  out["head_ms"] = MsSince(start);
  out["status"] = resp.Status();
  out["length"] = resp.ContentLength();
  out["final"] = resp.FinalUrl().String();
  out["headers"] = nlohmann::json::array();
  for (const http::Header& h : resp.Headers()) out["headers"].push_back({h.name, h.value});
  if (o.maxLength >= 0 && resp.ContentLength() > o.maxLength) {
    out["refused_length"] = true;  // before any body byte, as the callers do
    resp.Close();
  } else {
    ReadBody(resp, o, start, out, failedAt);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ProbeOptions o;
  if (!ParseProbeOptions(argc, argv, o)) return 2;

  nlohmann::json out;
  out["hooks"] = nlohmann::json::array();
  Result<Url> original = ParseUrl(o.url);
  http::ClientOptions options;
  options.timeout = std::chrono::milliseconds(o.timeoutMs);
  if (o.redirect != "none") options.redirect = RecordingRedirectHook(o, original, out);

  auto [ctx, cancel] = WithCancelCause(Context());
  const Clock::time_point start = Clock::now();
  Clock::time_point failedAt{};
  Canceller canceller(o, cancel);
  Probe(ctx, o, options, canceller, start, out, failedAt);
  out["elapsed_ms"] = MsSince(start);
  const Clock::time_point canceledAt = canceller.CanceledAt();
  if (canceledAt != Clock::time_point{} && failedAt != Clock::time_point{}) {
    out["cancel_to_return_ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(failedAt - canceledAt).count();
  }
  canceller.Stop();
  std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
