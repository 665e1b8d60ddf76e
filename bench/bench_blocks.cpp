// Downloads content blocks from a release base URL one after another, four ways, and prints the
// rate of each, measured side by side in this run: the HTTP client alone (body read in 4 MiB
// calls), the HTTP client in the engine's 64 KiB pieces, the engine's downloadChunk (64 KiB
// pieces, transfer records, size and SHA-256 check), and the plainest synchronous WinHTTP loop
// (one connection, 1 MiB reads, no cancellation or deadline): what WinHTTP itself reaches here.
// The connection is made before the clock starts; each figure is the better of two rounds, the
// four ways taking turns (the machine is shared).
//
//   bench_blocks <base URL> <file with one "<sha256> <size>" per line>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/http.h"
#include "common/text.h"
#include "internal/release/engine_internal.h"
#include "internal/release/progress.h"

namespace {

using namespace lumvik;
using Clock = std::chrono::steady_clock;

struct Block {
  std::string sha;
  std::int64_t size;
};

const http::HeaderList kHeaders = {{"Accept-Encoding", "identity"},
                                   {"User-Agent", "LumvikGRLauncher/0.2"},
                                   {"Accept", "application/octet-stream, */*;q=0.8"}};

double Plain(const Url& base, const std::vector<Block>& blocks, std::size_t piece) {
  http::Client client(http::ClientOptions{std::chrono::seconds(90), {}});
  std::string buffer(4 << 20, '\0');
  const auto start = Clock::now();
  for (const Block& b : blocks) {
    auto r = client.Get(Context(), release::chunkUrl(base, b.sha).String(), kHeaders);
    if (!r.ok()) {
      std::printf("error: %s\n", r.error().Text().c_str());
      return -1;
    }
    std::size_t got = 0;
    for (;;) {
      std::size_t n = 0;
      Error e = (**r).Body().Read(buffer.data(), std::min(piece, buffer.size()), &n);
      got += n;
      if (e) break;
    }
    if (static_cast<std::int64_t>(got) != b.size) std::printf("short body\n");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Engine(const Url& base, const std::vector<Block>& blocks) {
  std::unique_ptr<release::BlockSource> source = release::hostBlocks(base);
  Context ctx = release::WithProgress(Context(), [](const release::Progress&) {});
  std::string data;
  const auto start = Clock::now();
  for (const Block& b : blocks) {
    if (Error e = source->Fetch(ctx, b.sha, b.size, data)) {
      std::printf("error: %s\n", e.Text().c_str());
      return -1;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The reference: synchronous WinHTTP, blocking reads of 1 MiB straight into the caller's buffer.
double WinHttp(const Url& base, const std::vector<Block>& blocks) {
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  const bool secure = base.scheme == "https";
  const std::string port = base.Port();
  const INTERNET_PORT number = port.empty() ? (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)
                                             : static_cast<INTERNET_PORT>(std::stoi(port));
  HINTERNET connection = WinHttpConnect(session, Utf8ToWide(base.Hostname()).c_str(), number, 0);
  std::string buffer(1 << 20, '\0');
  const auto start = Clock::now();
  for (const Block& b : blocks) {
    std::wstring path = Utf8ToWide(release::chunkUrl(base, b.sha).RequestUri());
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    std::int64_t got = 0;
    if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
      for (DWORD n = 0; WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n) && n > 0;) {
        got += n;
      }
    }
    if (request) WinHttpCloseHandle(request);
    if (got != b.size) {
      std::printf("WinHTTP loop: short body (error %lu)\n", GetLastError());
      return -1;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  Result<Url> base = ParseUrl(WideToUtf8(argv[1]));
  if (!base.ok()) return 2;
  std::vector<Block> blocks;
  std::ifstream list(argv[2]);
  std::int64_t total = 0;
  for (Block b; list >> b.sha >> b.size;) {
    blocks.push_back(b);
    total += b.size;
  }
  if (blocks.empty()) return 2;
  const double mb = static_cast<double>(total) / 1e6;
  if (Plain(*base, {blocks.front()}, 65536) <= 0) return 1;  // the TLS handshake, off the clock
  double whole = 1e300, pieces = 1e300, chunks = 1e300, reference = 1e300;
  for (int round = 0; round < 2; ++round) {
    whole = std::min(whole, Plain(*base, blocks, 4 << 20));
    pieces = std::min(pieces, Plain(*base, blocks, 65536));
    chunks = std::min(chunks, Engine(*base, blocks));
    reference = std::min(reference, WinHttp(*base, blocks));
  }
  if (std::min({whole, pieces, chunks, reference}) <= 0) return 1;
  std::printf("%zu blocks, %.0f MB: HTTP client %.0f MB/s (4 MiB reads), %.0f MB/s (64 KiB reads); "
              "downloadChunk %.0f MB/s; plain synchronous WinHTTP loop %.0f MB/s (1 MiB reads)\n",
              blocks.size(), mb, mb / whole, mb / pieces, mb / chunks, mb / reference);
  return 0;
}
