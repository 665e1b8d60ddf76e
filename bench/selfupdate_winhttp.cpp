// The platform's ceiling for one sequential HTTPS download under Wine: a bare synchronous
// WinHTTP loop with 1 MiB reads, timed from the response head to the last byte (as the
// self-updater times its own transfer). Prints "<bytes> <seconds>" of the best of N rounds.
// Given a file, each read is also written to it and hashed in 128 KiB pieces, one after the
// other: the work any download must do, with nothing overlapped.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/sha256.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return 2;
  const wchar_t* host = argv[1];
  const wchar_t* path = argv[2];
  const int rounds = _wtoi(argv[3]);
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = WinHttpConnect(session, host, INTERNET_DEFAULT_HTTPS_PORT, 0);
  std::string buffer(1 << 20, '\0');
  double best = 1e300;
  long long bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request || !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
      std::printf("request failed: %lu\n", GetLastError());
      return 1;
    }
    HANDLE out = INVALID_HANDLE_VALUE;
    if (argc == 5) {
      out = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out == INVALID_HANDLE_VALUE) return 1;
    }
    lumvik::Sha256 sha;
    const auto start = std::chrono::steady_clock::now();
    long long got = 0;
    for (DWORD n = 0; WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n) && n > 0;) {
      got += n;
      for (DWORD at = 0; out != INVALID_HANDLE_VALUE && at < n;) {
        const DWORD piece = std::min<DWORD>(n - at, 128 * 1024);
        DWORD wrote = 0;
        if (!WriteFile(out, buffer.data() + at, piece, &wrote, nullptr) || wrote != piece) return 1;
        sha.Update(buffer.data() + at, piece);
        at += piece;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out != INVALID_HANDLE_VALUE) {
      sha.FinishHex();
      CloseHandle(out);
    }
    WinHttpCloseHandle(request);
    bytes = got;
    if (seconds < best) best = seconds;
  }
  std::printf("%lld %.6f\n", bytes, best);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return 0;
}
