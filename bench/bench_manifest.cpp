// Decodes and validates one release manifest and prints, measured side by side in this run:
// the time to merely read its bytes, SHA-256 over them (the pin check), decode + validate and
// validate alone, with the process's peak memory after the read and after the decode.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/fileinfo.h"
#include "common/sha256.h"
#include "common/text.h"
#include "internal/release/manifest.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// All three figures are in MiB (bytes divided by 1048576), and peakPrivateMB comes from
// PeakPagefileUsage, the peak of the process's committed private memory.
struct Memory {
  double peakWorkingSetMB, peakPrivateMB, workingSetMB;
};

Memory memory() {
  // The counters are zeroed and only cb is set before the call, because GetProcessMemoryInfo needs
  // cb to hold the structure's size.
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return {c.PeakWorkingSetSize / 1048576.0, c.PeakPagefileUsage / 1048576.0,
          c.WorkingSetSize / 1048576.0};
}

// Sizes the string to the file's length first and fills it in place. It returns false only when
// the file cannot be opened; a read that stops early still returns true, with the string shrunk to
// the bytes actually read.
bool ReadAll(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  out.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < out.size()) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so each call asks for at most 16 MiB: a 40 MiB file is read as
    // 16, 16 and 8 MiB.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1 << 24));
    if (!ReadFile(h, out.data() + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  CloseHandle(h);
  // Drops the unread tail when ReadFile failed or hit the end before the expected size.
  out.resize(done);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_manifest <manifest.json> [rounds]\n");
    return 2;
  }
  const std::wstring path = lumvik::Win32Path(lumvik::WideToUtf8(argv[1]));
  // _wtoi reads a non-numeric argument as 0, and with 0 rounds no read or decode runs, so the
  // figures come from the 1e9 starting values.
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 3;
  // Taken before the document is in memory, as the baseline for both later snapshots.
  const Memory start = memory();

  std::string bytes;
  double readBest = 1e9;
  for (int i = 0; i < rounds; ++i) {
    // Swapping with an empty string frees the previous round's buffer, so each timed read includes
    // a fresh allocation and the peak counts only one copy.
    std::string().swap(bytes);
    auto t0 = Clock::now();
    if (!ReadAll(path, bytes)) {
      std::fprintf(stderr, "cannot read the manifest\n");
      return 1;
    }
    readBest = std::min(readBest, Seconds(t0, Clock::now()));
  }
  const Memory afterRead = memory();
  const double mb = bytes.size() / 1048576.0;

  auto t0 = Clock::now();
  // Hashed once, not best of the rounds.
  std::string pin = lumvik::Sha256Hex(bytes);
  const double hashTime = Seconds(t0, Clock::now());

  double decodeBest = 1e9, validateBest = 1e9, firstDecode = 0;
  Memory afterDecode{};
  std::size_t files = 0;
  for (int i = 0; i < rounds; ++i) {
    auto a = Clock::now();
    lumvik::Result<lumvik::release::Manifest> m = lumvik::release::Decode(std::string_view(bytes));
    auto b = Clock::now();
    if (!m.ok()) {
      std::fprintf(stderr, "decode failed: %s\n", m.error().Text().c_str());
      return 1;
    }
    // The first decode is kept apart as the cold figure, and memory is sampled right after it,
    // since peak counters only grow and later rounds would not change them.
    if (i == 0) {
      firstDecode = Seconds(a, b);
      afterDecode = memory();
    }
    decodeBest = std::min(decodeBest, Seconds(a, b));
    files = m->Files.size();
    auto c = Clock::now();
    lumvik::Error e = lumvik::release::Validate(*m);
    validateBest = std::min(validateBest, Seconds(c, Clock::now()));
    // A validation error ends the run with status 1 and no message.
    if (e) return 1;
  }

  std::printf("manifest: %.1f MB, %zu files (pin %.12s...)\n", mb, files, pin.c_str());
  std::printf("read only:          %8.1f ms  %8.0f MB/s\n", readBest * 1e3, mb / readBest);
  std::printf("sha-256 (pin):      %8.1f ms  %8.0f MB/s\n", hashTime * 1e3, mb / hashTime);
  std::printf("decode + validate:  %8.1f ms  %8.0f MB/s  (first run %.1f ms; %.1fx the read)\n",
              decodeBest * 1e3, mb / decodeBest, firstDecode * 1e3, decodeBest / readBest);
  std::printf("  of which validate:%8.1f ms\n", validateBest * 1e3);
  std::printf("peak working set:   start %.1f MB, after read %.1f MB, after decode %.1f MB\n",
              start.peakWorkingSetMB, afterRead.peakWorkingSetMB, afterDecode.peakWorkingSetMB);
  std::printf("peak private bytes: start %.1f MB, after read %.1f MB, after decode %.1f MB\n",
              start.peakPrivateMB, afterRead.peakPrivateMB, afterDecode.peakPrivateMB);
  // The extra committed memory the decode reached above the loaded document: 50 MB after the read,
  // 170 after the decode and a 20 MB document give 120 MB, 6.00x.
  std::printf("decode peak above the document: %.1f MB (%.2fx the document)\n",
              afterDecode.peakPrivateMB - afterRead.peakPrivateMB,
              (afterDecode.peakPrivateMB - afterRead.peakPrivateMB) / mb);
  return 0;
}
