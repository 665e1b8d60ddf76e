// The platform's ceiling for one sequential HTTPS download under Wine: a bare synchronous
// WinHTTP loop with 1 MiB reads, timed from the response head to the last byte (as the
// self-updater times its own transfer). Prints "<bytes> <seconds>" of the best of N rounds.
// Given a file, each read is also written to it and hashed in 128 KiB pieces, one after the
// other: the work any download must do, with nothing overlapped. With "overlapped" after the
// file, a second thread writes and hashes each read while the loop goes on reading into the
// next of four buffers: the most a download that keeps its bytes can overlap.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.h"

namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr DWORD kPiece = 128 * 1024;

bool WriteAndHash(HANDLE out, lumvik::Sha256& sha, const char* data, DWORD size) {
  for (DWORD at = 0; at < size;) {
    const DWORD piece = std::min<DWORD>(size - at, kPiece);
    DWORD wrote = 0;
    if (!WriteFile(out, data + at, piece, &wrote, nullptr) || wrote != piece) return false;
    sha.Update(data + at, piece);
    at += piece;
  }
  return true;
}

// Buffers go round between the reading loop and the thread that writes and hashes them.
class Handoff {
 public:
  explicit Handoff(int buffers) : buffers_(buffers, std::string(kReadSize, '\0')) {
    for (int i = 0; i < buffers; ++i) free_.push_back(i);
  }
  int TakeFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty(); });
    const int b = free_.front();
    free_.pop_front();
    return b;
  }
  char* Data(int b) { return buffers_[b].data(); }
  void Fill(int b, DWORD size) { Push(full_, {b, size}); }
  void Finish() { Push(full_, {-1, 0}); }
  void Return(int b) { Push(free_, b); }
  std::pair<int, DWORD> TakeFull() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty(); });
    const auto item = full_.front();
    full_.pop_front();
    return item;
  }

 private:
  template <typename Queue>
  void Push(Queue& queue, typename Queue::value_type item) {
    {
      std::lock_guard lock(mutex_);
      queue.push_back(item);
    }
    changed_.notify_all();
  }
  std::vector<std::string> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<int> free_;
  std::deque<std::pair<int, DWORD>> full_;
};

// Reads the body to its end; returns the bytes read, or -1.
long long ReadBody(HINTERNET request, HANDLE out, bool overlapped) {
  lumvik::Sha256 sha;
  long long got = 0;
  if (!overlapped) {
    std::string buffer(kReadSize, '\0');
    for (DWORD n = 0; WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n) && n > 0;) {
      got += n;
      if (out != INVALID_HANDLE_VALUE && !WriteAndHash(out, sha, buffer.data(), n)) return -1;
    }
    if (out != INVALID_HANDLE_VALUE) sha.FinishHex();
    return got;
  }
  Handoff handoff(4);
  bool written = true;
  std::thread writer([&] {
    for (auto [b, n] = handoff.TakeFull(); b >= 0; std::tie(b, n) = handoff.TakeFull()) {
      written = written && WriteAndHash(out, sha, handoff.Data(b), n);
      handoff.Return(b);
    }
  });
  for (;;) {
    const int b = handoff.TakeFree();
    DWORD n = 0;
    if (!WinHttpReadData(request, handoff.Data(b), static_cast<DWORD>(kReadSize), &n) || n == 0) break;
    got += n;
    handoff.Fill(b, n);
  }
  handoff.Finish();
  writer.join();
  sha.FinishHex();
  return written ? got : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool overlapped = argc == 6 && std::wstring(argv[5]) == L"overlapped";
  if (argc != 4 && argc != 5 && !overlapped) return 2;
  const wchar_t* host = argv[1];
  const wchar_t* path = argv[2];
  const int rounds = _wtoi(argv[3]);
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = WinHttpConnect(session, host, INTERNET_DEFAULT_HTTPS_PORT, 0);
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
    if (argc >= 5) {
      out = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out == INVALID_HANDLE_VALUE) return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const long long got = ReadBody(request, out, overlapped);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    WinHttpCloseHandle(request);
    if (got < 0) return 1;
    bytes = got;
    if (seconds < best) best = seconds;
  }
  std::printf("%lld %.6f\n", bytes, best);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return 0;
}
