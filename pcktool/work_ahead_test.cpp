// The passes of apply and verify with work done ahead on worker threads must write, print and
// fail exactly as the serial passes do: the same pair byte for byte, the same result line, the
// same message. Each case runs both ways on copies of one pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pcktool/engine/engine.h"
#include "pcktool/engine/testing/forge.h"
#include "pcktool/engine/testing/pack_helpers.h"
#include "pcktool/operations.h"
#include "pcktool/paths.h"
#include "pcktool/tool_error.h"
#include "pcktool/work_ahead.h"

namespace lumvik::pcktool {
namespace {

using engine::testing::Noise;
using engine::testing::Prose;
using engine::testing::ReadWholeFile;
using engine::testing::WriteWholeFile;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct Item {
  int value = -1;  // -1: failed
};
struct Counter {
  int items = 0;
};

TEST(WorkAhead, ResultsComeInOrderAndInFlightBytesStayWithinTheBudget) {
  // Costs in bytes against a budget of 10: the 25 must run alone; item 9 throws and fails.
  const std::vector<std::uint64_t> costs = {3, 3, 3, 3, 25, 1, 1, 9, 2, 2, 2, 0, 4, 4};
  // Started and not yet asked for: always part of what the class counts as in flight.
  std::atomic<std::uint64_t> inFlight{0}, worstSmall{0};
  std::atomic<int> largeNotAlone{0};
  std::atomic<int> computed{0};
  WorkAhead<Item, Counter> ahead(
      costs.size(), 3, 10, [&](std::size_t k) { return costs[k]; },
      [&](std::size_t k, Counter& c) {
        const std::uint64_t now = inFlight += costs[k];
        if (costs[k] > 10) {
          if (now != costs[k]) ++largeNotAlone;
        } else {
          std::uint64_t w = worstSmall;
          while (now > w && !worstSmall.compare_exchange_weak(w, now)) {
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (k == 9) throw std::runtime_error("item 9");
        ++c.items;
        ++computed;
        return Item{static_cast<int>(k) * 10};
      });
  for (std::size_t k = 0; k < costs.size(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(k % 3 * 4));
    inFlight -= costs[k];
    Item r = ahead.Take(k);
    EXPECT_EQ(r.value, k == 9 ? -1 : static_cast<int>(k) * 10) << k;
  }
  EXPECT_EQ(computed, static_cast<int>(costs.size()) - 1);
  EXPECT_EQ(largeNotAlone, 0);
  EXPECT_LE(worstSmall, 10u);

  // Without threads each item is computed when it is taken, on the taking thread.
  const std::thread::id self = std::this_thread::get_id();
  WorkAhead<Item, Counter> inline_(
      3, 0, 10, [](std::size_t) { return std::uint64_t{50}; },
      [&](std::size_t k, Counter&) {
        return Item{std::this_thread::get_id() == self ? static_cast<int>(k) : -2};
      });
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(inline_.Take(k).value, static_cast<int>(k));
}

class Pipelined : public ::testing::Test {
 protected:
  void SetUp() override {
    threads_ = WorkAheadThreads();
    engine::af_Initialize();
    engine::SetPackAlgorithm(&engine::MFilePackRegistry::Instance(),
                             engine::BuiltInPackAlgorithm());
    source_ = folder_ / "src";
    CreateDirectoryA(source_.c_str(), nullptr);
    CreateDirectoryA((source_ + "\\a").c_str(), nullptr);
    CreateDirectoryA((source_ + "\\b").c_str(), nullptr);
  }
  void TearDown() override {
    SetWorkAheadThreads(threads_);
    engine::af_Shutdown();
  }

  void Put(const std::string& relative, const std::string& bytes) {
    WriteWholeFile(source_ + "\\" + relative, bytes);
  }
  ToolOptions Options(const std::string& pack, const std::wstring& mode = L"apply") const {
    ToolOptions o;
    o.mode = mode;
    o.prefix = L"gfx";
    o.source = Wide(source_);
    o.pack = Wide(pack);
    return o;
  }
  // Runs one operation with this many worker threads: its stdout, or "error: <message>".
  std::string Run(int threads, const std::function<void()>& operation) {
    SetWorkAheadThreads(threads);
    ::testing::internal::CaptureStdout();
    std::string error;
    try {
      operation();
    } catch (const ToolError& e) {
      error = "error: " + e.error().Text();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    return error.empty() ? out : error;
  }
  std::string Apply(int threads, const std::string& pack, bool create = false,
                    bool compact = false) {
    return Run(threads, [&] {
      ToolOptions o = Options(pack);
      o.create = create;
      o.compact = compact;
      std::vector<SourceEntry> sources = ScanSource(o);
      ApplyPackage(o, sources);
    });
  }
  std::string Verify(int threads, const std::string& pack) {
    return Run(threads, [&] {
      ToolOptions o = Options(pack, L"verify");
      std::vector<SourceEntry> sources = ScanSource(o);
      std::printf("%llu\n", static_cast<unsigned long long>(VerifyPackage(o, sources)));
    });
  }
  // A mixed source: empty, tiny, many small, raw noise, and text that spans many decode pieces.
  void MixedSource() {
    Put("empty.bin", "");
    Put("a\\one.txt", "1");
    for (int i = 0; i < 120; ++i)
      Put("b\\small" + std::to_string(i) + ".txt", Prose(500 + 97 * i).substr(i % 7));
    Put("a\\noise.bin", Noise(300000, 5));
    Put("a\\text.txt", Prose(1500000));
    Put("b\\mixed.bin", Prose(700000) + Noise(700000, 9) + Prose(100000));
  }
  // Both runs on copies of `base`, which must leave equal pairs; returns the serial run's output.
  std::string ExpectSameOnCopies(const std::string& base, const std::string& what,
                                 const std::function<std::string(int, const std::string&)>& op) {
    const std::string serial = folder_ / (what + "-serial.pck");
    const std::string piped = folder_ / (what + "-piped.pck");
    CopyFileA(base.c_str(), serial.c_str(), FALSE);
    CopyFileA(base.c_str(), piped.c_str(), FALSE);
    std::string a = op(0, serial), b = op(3, piped);
    EXPECT_EQ(a, b) << what;
    EXPECT_TRUE(ReadWholeFile(serial) == ReadWholeFile(piped)) << what << ": the pairs differ";
    EXPECT_FALSE(engine::testing::PathExists(engine::testing::PkxPathOf(piped)));
    return a;
  }

  engine::testing::ScratchFolder folder_;
  std::string source_;
  int threads_ = 0;
};

TEST_F(Pipelined, CreateApplyAndVerifyWriteTheSamePairAndLines) {
  MixedSource();
  const std::string serial = folder_ / "create-serial.pck";
  const std::string piped = folder_ / "create-piped.pck";
  std::string created = Apply(0, serial, true);
  EXPECT_EQ(created, Apply(3, piped, true));
  EXPECT_NE(created.find("\"added\":125"), std::string::npos) << created;
  ASSERT_TRUE(ReadWholeFile(serial) == ReadWholeFile(piped)) << "created pairs differ";

  // Changes the check pass can only see late in a long entry, raw and compressed, additions,
  // a file that shrank to nothing and one that grew from nothing.
  std::string text = Prose(1500000);
  text[1499990] ^= 1;
  Put("a\\text.txt", text);
  Put("a\\noise.bin", Noise(300000, 6));
  Put("b\\small7.txt", "");
  Put("empty.bin", "now with content");
  Put("a\\new.txt", Prose(40000));
  Put("b\\new-noise.bin", Noise(5000, 3));
  std::string applied = ExpectSameOnCopies(
      serial, "apply", [&](int threads, const std::string& pack) { return Apply(threads, pack); });
  EXPECT_NE(applied.find("\"added\":2,\"replaced\":4,\"unchanged\":121"), std::string::npos)
      << applied;
  // The same changes through a rebuild of the pair.
  std::string compacted = ExpectSameOnCopies(
      serial, "compact",
      [&](int threads, const std::string& pack) { return Apply(threads, pack, false, true); });
  EXPECT_NE(compacted.find("\"replaced\":4,\"unchanged\":121,\"compacted\":true"),
            std::string::npos)
      << compacted;
  ExpectSameOnCopies(serial, "verify-changed",
                     [&](int threads, const std::string& pack) { return Verify(threads, pack); });

  // Nothing changed: nothing written, every entry proved.
  const std::string current = folder_ / "apply-serial.pck";
  std::string again = ExpectSameOnCopies(
      current, "unchanged",
      [&](int threads, const std::string& pack) { return Apply(threads, pack); });
  EXPECT_NE(again.find("\"added\":0,\"replaced\":0,\"unchanged\":127"), std::string::npos) << again;
}

TEST_F(Pipelined, FailuresCarryTheSerialMessages) {
  MixedSource();
  const std::string base = folder_ / "base.pck";
  ASSERT_EQ(Apply(0, base, true).rfind("{\"ok\":true", 0), 0u);

  // A forged pair whose compressed entry a\text.txt no longer decodes; the entries before it
  // match the source.
  const std::string broken = folder_ / "broken.pck";
  engine::testing::PairRecipe recipe;
  recipe.entries.push_back(engine::testing::Entry("a\\noise.bin", Noise(300000, 5)));
  recipe.entries.push_back(engine::testing::Entry("a\\one.txt", "1"));
  recipe.entries.push_back(engine::testing::Entry("a\\text.txt", Prose(1500000), true));
  engine::testing::ForgedPair forged = engine::testing::ForgePair(broken, recipe);
  std::string bytes = ReadWholeFile(broken);
  bytes[forged.offsets[2] + 3000] ^= 0x55;
  WriteWholeFile(broken, bytes);

  struct Case {
    const char* name;
    std::function<void()> change, undo;  // made to the source around both runs
    std::string pack;
    bool verify;
    const char* message;
  };
  std::string text = Prose(1500000);
  text[10] ^= 1;  // differs at once; the entry must still be decoded to its end
  std::string small3 = Prose(791).substr(3);
  std::string changed3 = small3;
  changed3[400] ^= 1;
  const Case cases[] = {
      {"undecodable existing entry", [&] { Put("a\\text.txt", text); }, [] {}, broken, false,
       "error: Cannot read existing entry before replacement: gfx\\a\\text.txt"},
      {"verify of an undecodable entry", [] {}, [&] { Put("a\\text.txt", Prose(1500000)); },
       broken, true, "error: Cannot decompress/read entry: gfx\\a\\text.txt"},
      {"verify of a changed source", [&] { Put("b\\small3.txt", changed3); },
       [&] { Put("b\\small3.txt", small3); }, base, true,
       "error: Entry differs from source: b\\small3.txt"},
      {"verify of a missing entry", [&] { Put("b\\zz.txt", "z"); }, [] {}, base, true,
       "error: Entry not found: gfx\\b\\zz.txt"},
  };
  for (const Case& c : cases) {
    c.change();
    ExpectSameOnCopies(c.pack, c.name, [&](int threads, const std::string& pack) {
      std::string out = c.verify ? Verify(threads, pack) : Apply(threads, pack);
      EXPECT_EQ(out, c.message) << c.name << " with " << threads << " threads";
      return out;
    });
    c.undo();
  }
  DeleteFileA((source_ + "\\b\\zz.txt").c_str());

  // A source that grew after the scan fails in the check pass, before anything is written.
  for (int threads : {0, 3}) {
    const std::string pack = folder_ / ("grown" + std::to_string(threads) + ".pck");
    CopyFileA(base.c_str(), pack.c_str(), FALSE);
    std::string out = Run(threads, [&] {
      ToolOptions o = Options(pack);
      std::vector<SourceEntry> sources = ScanSource(o);
      Put("a\\noise.bin", Noise(300001, 5));
      ApplyPackage(o, sources);
    });
    EXPECT_EQ(out, "error: Source changed during operation: a\\noise.bin") << threads;
    EXPECT_TRUE(ReadWholeFile(pack) == ReadWholeFile(base)) << threads;
    Put("a\\noise.bin", Noise(300000, 5));
  }
}

}  // namespace
}  // namespace lumvik::pcktool
