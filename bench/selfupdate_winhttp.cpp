// The platform's ceiling for one sequential HTTPS download under Wine: a bare synchronous
// WinHTTP loop with 1 MiB reads, timed from the response head to the last byte (as the
// self-updater times its own transfer). Prints "<bytes> <seconds>" of the best of N rounds.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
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
    const auto start = std::chrono::steady_clock::now();
    long long got = 0;
    for (DWORD n = 0; WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n) && n > 0;) {
      got += n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    WinHttpCloseHandle(request);
    bytes = got;
    if (seconds < best) best = seconds;
  }
  std::printf("%lld %.6f\n", bytes, best);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return 0;
}
