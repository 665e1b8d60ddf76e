// Package library benchmarks, run by bench_pckengine.py (which also runs the Linux-side
// references). Each mode prints "figure<TAB>value" lines.
//   index <folder> <raw|compressed> <entries>   open and close of a pair with that many entries
//   write <folder> <MiB>                        sequential append of that much, across the split
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench/figures.h"
#include "pcktool/engine/engine.h"
#include "pcktool/engine/testing/forge.h"

namespace {

using namespace lumvik::engine;

using lumvik::bench::Figure;
using lumvik::bench::Now;

// Prints "pckengine_bench: <what>" to stderr and exits with status 1.
[[noreturn]] void Die(const char* what) { lumvik::bench::Die("pckengine_bench", what); }

// Reads a whole file in 1 MiB pieces: the reference for reading "the same bytes".
double ReadSeconds(const std::string& path) {
  // The timing includes opening and closing the handle; the data read is thrown away.
  double start = Now();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) Die("cannot open the pair for reading");
  std::vector<char> buffer(1 << 20);
  DWORD got = 0;
  // Loops until ReadFile fails or returns 0 bytes, which is the end of the file.
  while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got) {
  }
  CloseHandle(h);
  return Now() - start;
}

// Forges a pair of the given size, then times opening it for editing, closing it after a one-byte
// append, and reopening it as the game does. It also times per-record deflate through
// DeflateBuffer against compress2.
int IndexBench(const std::string& folder, bool raw, int entries) {
  std::string pck = folder + "\\index.pck";
  testing::PairRecipe recipe;
  recipe.entries.reserve(entries);
  char name[64];
  for (int i = 0; i < entries; ++i) {
    // Names spread over 400 set folders: entry 1234 becomes "set034\texture_001234.dds". Each
    // entry's content is 16 copies of one letter.
    std::snprintf(name, sizeof name, "set%03d\\texture_%06d.dds", i % 400, i);
    testing::ForgeEntry e = testing::Entry(name, std::string(16, static_cast<char>('a' + i % 26)));
    if (raw) e.record = testing::ForgeEntry::Record::kRaw;
    recipe.entries.push_back(std::move(e));
  }
  testing::ForgePair(pck, recipe);
  // Frees the recipe before anything is timed, so its memory does not weigh on the measurements.
  recipe.entries.clear();
  recipe.entries.shrink_to_fit();
  Figure("pair_bytes", static_cast<double>(testing::FileSizeOf(pck)));

  // The first pass pulls the file into the system cache; only the second pass is reported.
  double read = ReadSeconds(pck);  // warm the cache once, then measure
  read = ReadSeconds(pck);

  double t0 = Now();
  MFilePackage package;
  if (!package.Open(pck.c_str(), "gfx", MFilePackage::kOpenExisting, false)) Die("open failed");
  double t1 = Now();
  // The single appended entry gives Close something to write. The append itself (t1 to t2) is not
  // reported; close_s covers only t2 to t3.
  if (!package.AppendFile("new\\entry.txt", "x", 1, false)) Die("append failed");
  double t2 = Now();
  if (!package.Close()) Die("close failed");
  double t3 = Now();
  // Opens the pair just rewritten by Close. The lookup of entry 7, which lies in set007 because 7
  // % 400 is 7, proves the index is readable.
  MFilePackGame game;
  if (!game.Open(pck.c_str(), "gfx", 0, false)) Die("game open failed");
  double t4 = Now();
  if (!game.GetFileEntry("set007\\texture_000007.dds")) Die("lookup failed");
  game.Close();

  Figure("read_s", read);
  Figure("open_s", t1 - t0);
  Figure("close_s", t3 - t2);
  Figure("game_open_s", t4 - t3);

  // What reusing one stream saves: the same record deflated through compress2 each time.
  PackFileEntry fe{};
  // Only the entry name is set; the other fields stay zero from the value-initialisation above.
  std::strcpy(fe.entryName, "set001\\texture_000001.dds");
  // The output has 64 bytes of slack over the record size, because deflate of small input can come
  // out longer than the input.
  std::uint8_t raw276[kFileEntryBytes], out[kFileEntryBytes + 64];
  EncodeFileEntry(fe, raw276);
  const int kRecords = 20000;
  double d0 = Now();
  for (int i = 0; i < kRecords; ++i) {
    // n is reset on each pass because the call overwrites it with the compressed length.
    std::uint32_t n = sizeof out;
    DeflateBuffer(raw276, kFileEntryBytes, out, &n);
  }
  double d1 = Now();
  for (int i = 0; i < kRecords; ++i) {
    uLongf n = sizeof out;
    // The same record, deflated by compress2 at level 1, which sets up and tears down a stream on
    // each call.
    compress2(out, &n, raw276, kFileEntryBytes, 1);
  }
  double d2 = Now();
  Figure("record_deflate_reused_us", (d1 - d0) / kRecords * 1e6);
  Figure("record_deflate_compress2_us", (d2 - d1) / kRecords * 1e6);
  DeleteFileA(pck.c_str());
  return 0;
}

// Appends entries of at most 64 MiB each until the requested size is written, timing from create
// to close. It then requires the companion file named by PkxPathOf to hold bytes, showing the
// write crossed the split.
int WriteBench(const std::string& folder, int mebibytes) {
  std::string pck = folder + "\\write.pck";
  const std::uint32_t kEntry = 64u << 20;
  std::vector<char> block(kEntry);
  // A non-repeating byte pattern: for i below 4096, i >> 12 is 0, so byte i is i * 31 truncated to
  // a char.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + (i >> 12));
  double t0 = Now();
  MFilePackage package;
  if (!package.Open(pck.c_str(), "", MFilePackage::kCreateNew, false)) Die("create failed");
  // For 150 MiB this writes three entries, blob0000 to blob0002, of 64, 64 and 22 MiB.
  std::uint64_t left = std::uint64_t(mebibytes) << 20;
  char name[32];
  for (int i = 0; left; ++i) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kEntry));
    std::snprintf(name, sizeof name, "blob%04d.bin", i);
    if (!package.AppendFile(name, block.data(), n, false)) Die("append failed");
    left -= n;
  }
  if (!package.Close()) Die("close failed");
  double seconds = Now() - t0;
  std::string pkx = testing::PkxPathOf(pck);
  if (testing::FileSizeOf(pkx) <= 0) Die("the write did not cross the split");
  Figure("write_s", seconds);
  // Decimal MB/s: bytes divided by 1e6, then by the seconds.
  Figure("write_mb_s", static_cast<double>(std::uint64_t(mebibytes) << 20) / 1e6 / seconds);
  DeleteFileA(pck.c_str());
  DeleteFileA(pkx.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Stops system error dialogs from appearing, so a failure ends the run instead of waiting for a
  // click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  af_Initialize();
  SetPackAlgorithm(&MFilePackRegistry::Instance(), BuiltInPackAlgorithm());
  std::string mode = argc > 1 ? argv[1] : "";
  int rc = 2;
  // rc stays 2 for an unknown mode or the wrong argument count, after the usage text.
  if (mode == "index" && argc == 5)
    rc = IndexBench(argv[2], std::strcmp(argv[3], "raw") == 0, std::atoi(argv[4]));
  else if (mode == "write" && argc == 4)
    rc = WriteBench(argv[2], std::atoi(argv[3]));
  else
    std::fprintf(stderr,
                 "usage: pckengine_bench index <folder> raw|compressed <entries>\n"
                 "       pckengine_bench write <folder> <MiB>\n");
  // Paired with af_Initialize on the normal return path.
  af_Shutdown();
  return rc;
}
