// Package tool benchmarks: the references that bench_pcktool.py measures the real tool against,
// run in the same session on the same bytes. Each mode prints "figure<TAB>value" lines.
//   deflate <list>          zlib level-1 deflate of every file named in the list (one per line)
//   inflate <pack> <prefix> decoding every entry's stored bytes (inflate, or a copy when raw)
//   readsha <pack>          reading + SHA-256 of every live entry's stored bytes (libgcrypt),
//                           and the same hashing through the system's CNG provider (BCrypt)
//   sha <MiB>               SHA-256 of a buffer in memory, libgcrypt against BCrypt
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/sha256.h"
#include "bench/figures.h"
#include "pcktool/engine/engine.h"

namespace {

using namespace lumvik::engine;

using lumvik::bench::Figure;
using lumvik::bench::Now;

// Prints "pcktool_bench: <what>" to stderr and exits with status 1.
[[noreturn]] void Die(const char* what) { lumvik::bench::Die("pcktool_bench", what); }

// Reads the whole file in binary mode; a file that cannot be opened ends the run.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read a listed file");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reading each listed file is untimed; only compress2 is summed. Empty lines are skipped, and the
// figures give input bytes, output bytes and total seconds.
int DeflateBench(const std::string& list) {
  std::ifstream names(list);
  std::string path;
  double seconds = 0;
  std::uint64_t in = 0, out = 0;
  std::vector<Bytef> packed;
  while (std::getline(names, path)) {
    if (path.empty()) continue;
    std::string data = ReadFileBytes(path);
    // compressBound gives the largest output compress2 can produce for this input, so the buffer
    // cannot run short. On return n holds the compressed length.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    packed.resize(n);
    double t0 = Now();
    if (compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 1) != Z_OK)
      Die("compress2 failed");
    seconds += Now() - t0;
    in += data.size();
    out += n;
  }
  Figure("deflate_bytes", static_cast<double>(in));
  Figure("deflate_out_bytes", static_cast<double>(out));
  Figure("deflate_s", seconds);
  return 0;
}

// Each entry's stored bytes are read untimed; only the decode step is summed into inflate_s.
int InflateBench(const std::string& pck, const std::string& prefix) {
  MFilePackGame game;
  if (!game.Open(pck.c_str(), prefix.c_str(), 0, false)) Die("open failed");
  std::vector<std::uint8_t> stored, content;
  double seconds = 0;
  std::uint64_t bytes = 0;
  for (int i = 0; i < game.GetFileCount(); ++i) {
    const MFilePackGame::FILEENTRY* e = game.GetFileEntryByIndex(i);
    // The extra byte keeps data() usable for entries of zero length.
    stored.resize(e->compressedLength + 1);
    content.resize(e->entryLength + 1);
    std::uint32_t n = e->compressedLength;
    if (!game.ReadCompressedFile(e, stored.data(), &n)) Die("read failed");
    double t0 = Now();
    // Stored bytes shorter than the entry mean compressed data: 1000 stored of 4096 is inflated.
    // Equal lengths, such as 4096 of 4096, are copied as they are.
    if (e->compressedLength < e->entryLength) {
      std::uint32_t produced = e->entryLength;
      if (InflateBuffer(stored.data(), n, content.data(), &produced) != kZlibOk) Die("inflate");
    } else {
      std::memcpy(content.data(), stored.data(), e->entryLength);
    }
    seconds += Now() - t0;
    bytes += e->entryLength;
  }
  game.Close();
  Figure("inflate_bytes", static_cast<double>(bytes));
  Figure("inflate_s", seconds);
  return 0;
}

// SHA-256 through the system's CNG provider, as the provider of record would be used.
class CngSha256 {
 public:
  // Opens the SHA-256 provider once, and the destructor closes it. A nonzero NTSTATUS means
  // failure.
  CngSha256() {
    if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
      Die("BCryptOpenAlgorithmProvider failed");
  }
  ~CngSha256() { BCryptCloseAlgorithmProvider(algorithm_, 0); }
  void Hash(const void* data, std::size_t size, std::uint8_t out[32]) {
    // BCryptHash takes a non-const buffer, hence the const_cast. No secret is passed (nullptr, 0),
    // and 32 is the SHA-256 digest length.
    if (BCryptHash(algorithm_, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(data)),
                   static_cast<ULONG>(size), out, 32) != 0)
      Die("BCryptHash failed");
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
};

// For each reachable entry, times the read, Sha256Of and CNG apart. The run dies if the two
// digests differ, so figures come only from runs where both agree.
int ReadShaBench(const std::string& pck) {
  MFilePackage package;
  if (!package.Open(pck.c_str(), "", MFilePackage::kOpenExisting, false)) Die("open failed");
  CngSha256 cng;
  std::vector<std::uint8_t> stored;
  std::uint8_t digest[32];
  double readSeconds = 0, gcryptSeconds = 0, cngSeconds = 0;
  std::uint64_t bytes = 0, entries = 0;
  for (int i = 0; i < package.GetFileCount(); ++i) {
    // Unreachable entries count toward neither live_bytes nor live_entries.
    if (!package.IsReachable(i)) continue;
    const MFilePackage::FILEENTRY* e = package.GetFileEntryByIndex(i);
    stored.resize(e->compressedLength + 1);
    std::uint32_t n = e->compressedLength;
    double t0 = Now();
    if (!package.ReadCompressedFile(*e, stored.data(), &n)) Die("read failed");
    double t1 = Now();
    lumvik::Sha256Digest d =
        lumvik::Sha256Of(std::string_view(reinterpret_cast<char*>(stored.data()), n));
    double t2 = Now();
    cng.Hash(stored.data(), n, digest);
    double t3 = Now();
    if (std::memcmp(digest, d.data(), 32) != 0) Die("the providers disagree");
    readSeconds += t1 - t0;
    gcryptSeconds += t2 - t1;
    cngSeconds += t3 - t2;
    // Counts the stored bytes actually read, not the entry's decoded length.
    bytes += n;
    ++entries;
  }
  package.Close();
  Figure("live_bytes", static_cast<double>(bytes));
  Figure("live_entries", static_cast<double>(entries));
  Figure("read_s", readSeconds);
  Figure("sha_gcrypt_s", gcryptSeconds);
  Figure("sha_bcrypt_s", cngSeconds);
  return 0;
}

// Hashes one in-memory buffer with each provider once; the digests must match.
int ShaBench(int mebibytes) {
  // The buffer size is MiB shifted by 20 bits, so 0 gives an empty buffer.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(mebibytes) << 20);
  // (i * 131) >> 3 truncated to a byte: i = 1 gives 16, i = 2 gives 32.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 >> 3);
  CngSha256 cng;
  std::uint8_t digest[32];
  double t0 = Now();
  lumvik::Sha256Digest d =
      lumvik::Sha256Of(std::string_view(reinterpret_cast<char*>(data.data()), data.size()));
  double t1 = Now();
  cng.Hash(data.data(), data.size(), digest);
  double t2 = Now();
  if (std::memcmp(digest, d.data(), 32) != 0) Die("the providers disagree");
  Figure("sha_bytes", static_cast<double>(data.size()));
  Figure("sha_gcrypt_s", t1 - t0);
  Figure("sha_bcrypt_s", t2 - t1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The same setup as the engine benchmark: the library is initialised and the built-in pack
  // algorithm is registered before any package opens.
  af_Initialize();
  SetPackAlgorithm(&MFilePackRegistry::Instance(), BuiltInPackAlgorithm());
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "deflate" && argc == 3) return DeflateBench(argv[2]);
  if (mode == "inflate" && argc == 4) return InflateBench(argv[2], argv[3]);
  if (mode == "readsha" && argc == 3) return ReadShaBench(argv[2]);
  if (mode == "sha" && argc == 3) return ShaBench(std::atoi(argv[2]));
  // Reached for any unknown mode or wrong argument count; it exits with status 1.
  Die("usage: deflate <list> | inflate <pack> <prefix> | readsha <pack> | sha <MiB>");
}
