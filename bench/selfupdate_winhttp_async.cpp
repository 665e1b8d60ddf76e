// The same download as selfupdate_winhttp, but with asynchronous WinHTTP as the suite's client
// uses it (1 MiB reads, each waited for on an event, nothing done with the bytes): shows what
// the asynchronous mode itself costs or gains under Wine. Prints "<bytes> <seconds>" of one
// request, timed from the response head to the last byte.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

HANDLE completed;
DWORD lastBytes;
bool failed;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR, DWORD status, LPVOID, DWORD length) {
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      SetEvent(completed);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      lastBytes = length;
      SetEvent(completed);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      failed = true;
      SetEvent(completed);
      break;
    default:
      break;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  WinHttpSetStatusCallback(session, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0);
  HINTERNET connection = WinHttpConnect(session, argv[1], INTERNET_DEFAULT_HTTPS_PORT, 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", argv[2], nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  bool ok = request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                          WINHTTP_NO_REQUEST_DATA, 0, 0, 1);
  ok = ok && WaitForSingleObject(completed, INFINITE) == WAIT_OBJECT_0 && !failed;
  ok = ok && WinHttpReceiveResponse(request, nullptr);
  ok = ok && WaitForSingleObject(completed, INFINITE) == WAIT_OBJECT_0 && !failed;
  if (!ok) {
    std::printf("request failed: %lu\n", GetLastError());
    return 1;
  }
  std::string buffer(1 << 20, '\0');
  const auto start = std::chrono::steady_clock::now();
  long long got = 0;
  for (;;) {
    lastBytes = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr)) break;
    WaitForSingleObject(completed, INFINITE);
    if (failed || lastBytes == 0) break;
    got += lastBytes;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld %.6f\n", got, seconds);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return failed ? 1 : 0;
}
