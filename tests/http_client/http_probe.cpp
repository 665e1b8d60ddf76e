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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  std::string url, redirect = "none", refusal = "redirecionamento recusado";
  http::HeaderList headers;
  long long timeoutMs = 0, maxRequests = 0, maxLength = -1, readLimit = -1, cancelAfter = -1;
  // counted from the response head's arrival, so a body-stage cancellation never lands before it
  long long cancelAfterHead = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = WideToUtf8(argv[i]), value = WideToUtf8(argv[i + 1]);
    if (flag == "-url") url = value;
    else if (flag == "-header") {
      std::size_t colon = value.find(':');
      std::size_t start = value.find_first_not_of(' ', colon + 1);
      headers.push_back({value.substr(0, colon),
                         start == std::string::npos ? std::string() : value.substr(start)});
    } else if (flag == "-timeout-ms") timeoutMs = std::stoll(value);
    else if (flag == "-redirect") redirect = value;
    else if (flag == "-max-requests") maxRequests = std::stoll(value);
    else if (flag == "-refusal") refusal = value;
    else if (flag == "-max-length") maxLength = std::stoll(value);
    else if (flag == "-read") readLimit = std::stoll(value);
    else if (flag == "-cancel-after-ms") cancelAfter = std::stoll(value);
    else if (flag == "-cancel-after-head-ms") cancelAfterHead = std::stoll(value);
    else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      return 2;
    }
  }

  nlohmann::json out;
  out["hooks"] = nlohmann::json::array();
  Result<Url> original = ParseUrl(url);
  http::ClientOptions options;
  options.timeout = std::chrono::milliseconds(timeoutMs);
  if (redirect != "none") {
    options.redirect = [&](const Url& next, const std::vector<Url>& via) -> Error {
      nlohmann::json call = {{"next", next.String()}, {"via", nlohmann::json::array()}};
      for (const Url& u : via) call["via"].push_back(u.String());
      out["hooks"].push_back(call);
      if (maxRequests > 0 && static_cast<long long>(via.size()) >= maxRequests) {
        return Error::New(refusal);
      }
      if (redirect == "same-origin" &&
          (next.scheme != original->scheme || !EqualFoldAscii(next.host, original->host))) {
        return Error::New(refusal);
      }
      return Error();
    };
  }

  auto [ctx, cancel] = WithCancelCause(Context());
  const Clock::time_point start = Clock::now();
  Clock::time_point canceledAt{}, failedAt{};
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle head(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread canceller;
  if (cancelAfter >= 0) {
    canceller = std::thread([&, c = cancel] {
      if (WaitForSingleObject(stop.get(), static_cast<DWORD>(cancelAfter)) == WAIT_TIMEOUT) {
        canceledAt = Clock::now();
        c();
      }
    });
  } else if (cancelAfterHead >= 0) {
    canceller = std::thread([&, c = cancel] {
      HANDLE either[] = {stop.get(), head.get()};
      if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      if (WaitForSingleObject(stop.get(), static_cast<DWORD>(cancelAfterHead)) == WAIT_TIMEOUT) {
        canceledAt = Clock::now();
        c();
      }
    });
  }

  {
    http::Client client(options);
    Result<std::unique_ptr<http::Response>> r = client.Get(ctx, url, headers);
    if (!r.ok()) {
      failedAt = Clock::now();
      out["stage"] = "request";
      out["error"] = ErrorJson(r.error());
    } else {
      http::Response& resp = **r;
      SetEvent(head.get());
      out["head_ms"] = MsSince(start);
      out["status"] = resp.Status();
      out["length"] = resp.ContentLength();
      out["final"] = resp.FinalUrl().String();
      out["headers"] = nlohmann::json::array();
      for (const http::Header& h : resp.Headers()) out["headers"].push_back({h.name, h.value});
      if (maxLength >= 0 && resp.ContentLength() > maxLength) {
        out["refused_length"] = true;  // before any body byte, as the callers do
        resp.Close();
      } else {
        Sha256 hash;
        std::vector<char> buffer(64 * 1024);
        long long total = 0;
        out["reads"] = nlohmann::json::array();  // [ms since the start, bytes], the first 4096
        for (;;) {
          std::size_t want = buffer.size();
          if (readLimit >= 0) want = static_cast<std::size_t>(std::min<long long>(want, readLimit - total));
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
    }
  }
  out["elapsed_ms"] = MsSince(start);
  if (canceledAt != Clock::time_point{} && failedAt != Clock::time_point{}) {
    out["cancel_to_return_ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(failedAt - canceledAt).count();
  }
  SetEvent(stop.get());
  if (canceller.joinable()) canceller.join();
  std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
