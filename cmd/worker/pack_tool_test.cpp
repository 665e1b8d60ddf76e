/*
 * Tests ToolOutput's line splitting, number parsing and size limits directly, then runs
 * packWithTool against fake_pack_tool.exe from the test program's folder. Each fixture test writes
 * a script to fake.txt in its own temporary folder, whose name contains a blank. It then reads
 * back the files the tool leaves there: runs.txt shows which modes ran, and report-apply.txt and
 * report-verify.txt show what the child received. Progress records are captured through a context
 * sink, so the tests can check both relaying and ordering.
 */
#include "cmd/worker/pack_tool.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/progress.h"

namespace lumvik::worker {
namespace {

using release::Progress;

// Collects each progress record that reaches the context's sink. The sink captures this, so a
// Records must outlive every use of the context it returns.
struct Records {
  std::vector<Progress> all;
  Context context() {
    return release::WithProgress(Context(), [this](const Progress& p) { all.push_back(p); });
  }
};

// Lines are joined across feeds (the "PCKPRO"+"GRESS" split), a CR before the LF is dropped, and
// only lines with the exact upper-case tag and exactly four fields become records. Unparsable
// numbers become 0: "x" gives 0, "-2" stays -2, the 20-digit value gives 0 and "+5" gives 5.
TEST(PackToolOutput, ProgressLinesBecomeRecordsAndTheRestIsKept) {
  Records log;
  const Context ctx = log.context();
  ToolOutput out(ctx, "resources/gfx.pck");
  EXPECT_FALSE(out.feed("PCKPROGRESS\tpackcheck\t3\t10\r\nPCKPRO"));
  EXPECT_FALSE(out.feed("GRESS\tpackapply\tx\t-2\n"));
  EXPECT_FALSE(out.feed("PCKPROGRESS\tpackverify\t99999999999999999999\t+5\n"));
  EXPECT_FALSE(out.feed("PCKPROGRESS\tthree\tfields\npckprogress\ta\t1\t2\n"));
  EXPECT_FALSE(out.feed("PCKPROGRESS\ta\t1\t2\t3\n{\"ok\":true}\r\n\nLumvikPckTool: last"));
  out.end();

  ASSERT_EQ(log.all.size(), 3u);
  // Each pair is the done and total of one record, in feed order.
  const std::pair<std::int64_t, std::int64_t> numbers[] = {{3, 10}, {0, -2}, {0, 5}};
  const char* phases[] = {"packcheck", "packapply", "packverify"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.all[i].Phase, phases[i]);
    EXPECT_EQ(log.all[i].Unit, "entries");
    EXPECT_EQ(log.all[i].File, "resources/gfx.pck");
    EXPECT_EQ(log.all[i].DoneBytes, numbers[i].first) << i;
    EXPECT_EQ(log.all[i].TotalBytes, numbers[i].second) << i;
  }
  // Every kept line ends in a single LF even if it arrived with CRLF, an empty line is kept as
  // "\n", and end() adds the LF to the unterminated last line.
  EXPECT_EQ(out.text(),
            "PCKPROGRESS\tthree\tfields\npckprogress\ta\t1\t2\nPCKPROGRESS\ta\t1\t2\t3\n"
            "{\"ok\":true}\n\nLumvikPckTool: last\n");
}

// Only an optional sign followed by decimal digits within int64 range is accepted. One past
// INT64_MAX gives 0, leading zeros are allowed, and a blank or hex prefix gives 0.
TEST(PackToolOutput, NumbersAreSigned64BitDecimals) {
  EXPECT_EQ(toolNumber("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(toolNumber("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(toolNumber("9223372036854775808"), 0);
  EXPECT_EQ(toolNumber("-"), 0);
  EXPECT_EQ(toolNumber(""), 0);
  EXPECT_EQ(toolNumber(" 1"), 0);
  EXPECT_EQ(toolNumber("0x10"), 0);
  EXPECT_EQ(toolNumber("007"), 7);
}

// A line is kept while the text so far is at most 8191 bytes, so the text can exceed the limit by
// one whole line. In the edge case, after the first line the text is exactly 8191 bytes, so "b\n"
// is kept and "c\n" is dropped.
TEST(PackToolOutput, KeepsLinesWhileTheTextIsAtMost8191Bytes) {
  ToolOutput out(Context(), "p");
  const std::string line(1000, 'e');
  for (int i = 0; i < 12; ++i) ASSERT_FALSE(out.feed(line + "\n"));
  // After 8 lines the text holds 8008 bytes, so a 9th is still kept; then it is full.
  EXPECT_EQ(out.text().size(), 9u * 1001u);

  ToolOutput edge(Context(), "p");
  ASSERT_FALSE(edge.feed(std::string(8190, 'a') + "\n" + "b\n" + "c\n"));
  EXPECT_EQ(edge.text(), std::string(8190, 'a') + "\nb\n");  // 8191 bytes: one more line
}

// The limit counts the LF. 40000 + 25535 + 1 = 65536 fits across two feeds, and 65534 + CRLF =
// 65536 also fits. After the first 65536-byte line the text is full, so the second is dropped.
TEST(PackToolOutput, ALineWithItsLineFeedIsAtMost64KiB) {
  ToolOutput fits(Context(), "p");
  EXPECT_FALSE(fits.feed(std::string(40000, 'a')));
  EXPECT_FALSE(fits.feed(std::string(65535 - 40000, 'a') + "\n"));
  EXPECT_FALSE(fits.feed(std::string(65534, 'b') + "\r\n"));
  EXPECT_EQ(fits.text().size(), 65536u);  // the first kept whole; the text is full then

  ToolOutput tooLong(Context(), "p");
  // 65535 pending bytes with no LF: one more byte makes the line too long, because its LF would be
  // byte 65537.
  EXPECT_FALSE(tooLong.feed(std::string(65535, 'a')));
  Error e = tooLong.feed("a");
  EXPECT_EQ(e.Text(), "linha de saída do LumvikPckTool.exe excede 65536 bytes");
  ToolOutput atOnce(Context(), "p");
  EXPECT_TRUE(atOnce.feed(std::string(65536, 'a') + "\n"));
}

// Deletes the files of a folder (no subfolders) and the folder.
void removeFolder(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Utf8ToWide(dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(Utf8ToWide(winpath::Join(dir, WideToUtf8(fd.cFileName))).c_str());
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(Utf8ToWide(dir).c_str());
}

// Runs of the stand-in tool that lies beside this test program.
class FakeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The tool path points at fake_pack_tool.exe in the test executable's own folder.
    tool_ = winpath::Join(winpath::Dir(WideToUtf8(self)), "fake_pack_tool.exe");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A blank in the folder: every path argument needs its quotes.
    source_ = winpath::Join(WideToUtf8(temp),
                            std::string("lumvik pack tool ") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run of the same test before recreating the folder.
    removeFolder(source_);
    CreateDirectoryW(Utf8ToWide(source_).c_str(), nullptr);
  }
  void TearDown() override { removeFolder(source_); }

  void script(const std::string& text) {
    // Binary mode keeps the script's LFs exactly as written.
    std::ofstream(Utf8ToWide(winpath::Join(source_, "fake.txt")).c_str(), std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(Utf8ToWide(winpath::Join(source_, name)).c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The staged pack is gfx.pck inside source_, and source_ is also the entry folder.
  Error pack(const Context& ctx = Context(), const std::string& prefix = "gfx") {
    return packWithTool(ctx, tool_, "resources/gfx.pck", prefix,
                        winpath::Join(source_, "gfx.pck"), source_);
  }

  std::string tool_;
  std::string source_;
};

using Clock = std::chrono::steady_clock;

TEST_F(FakeTool, ApplyThenVerifyWithTheirProgressRelayed) {
  // One progress line per run gives two records. The JSON line and the standard-error warning do
  // not fail either run.
  script("out PCKPROGRESS\tpackcheck\t0\t1\nout {\"ok\":true}\nerr a warning\n");
  Records log;
  EXPECT_FALSE(pack(log.context()));
  // verify runs only after apply has succeeded.
  EXPECT_EQ(read("runs.txt"), "apply\nverify\n");
  ASSERT_EQ(log.all.size(), 2u);
  EXPECT_EQ(log.all[0].Phase, "packcheck");
  EXPECT_EQ(log.all[0].File, "resources/gfx.pck");
}

TEST_F(FakeTool, AFailedApplyCarriesTheToolsOtherOutputAndSkipsTheVerify) {
  script("out PCKPROGRESS\tpackcheck\t0\t1\n"
         "err LumvikPckTool: Entry name cannot be represented in CP936: gfx\\\xC3\xA7.dds\n"
         "exit 1\n");
  // The error's tail is the tool's kept output without its final LF. The progress line is not part
  // of it.
  EXPECT_EQ(pack().Text(),
            "PCK apply: saída com código 1: LumvikPckTool: Entry name cannot be represented in "
            "CP936: gfx\\\xC3\xA7.dds");
  EXPECT_EQ(read("runs.txt"), "apply\n");

  script("exit 2\n");
  // With no other output, the message ends at ": ".
  EXPECT_EQ(pack().Text(), "PCK apply: saída com código 2: ");
}

TEST_F(FakeTool, AFloodOfOutputIsCutAfter8191Bytes) {
  // 100-byte lines are 101 bytes with LF. After 81 lines the text is 8181 ≤ 8191, so an 82nd is
  // kept, giving 8282 bytes; minus the dropped final LF that is 8281.
  script("lines 20000 100\nexit 1\n");
  Error e = pack();
  EXPECT_EQ(e.Text().rfind("PCK apply: saída com código 1: eeee", 0), 0u) << e.Text().substr(0, 80);
  EXPECT_EQ(e.Text().size(), std::string("PCK apply: saída com código 1: ").size() + 82u * 101u - 1u);
}

TEST_F(FakeTool, ATooLongLineKillsTheTool) {
  script("raw 70000\nsleep 30000\n");
  const auto start = Clock::now();
  // A 70000-byte unterminated line ends the reading. The tool then sleeps for 30 s, so finishing
  // under 15 s shows it was killed rather than waited for.
  EXPECT_EQ(pack().Text(),
            "PCK apply: ferramenta encerrada: linha de saída do LumvikPckTool.exe excede 65536 "
            "bytes: ");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST_F(FakeTool, ACancelledRunKillsTheTool) {
  script("out PCKPROGRESS\tpackapply\t0\t9\nsleep 30000\n");
  auto [cancellable, cancel] = WithCancelCause(Context());
  // Cancelled once the tool is seen running: a loaded machine may take seconds to start it.
  HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const Context ctx =
      release::WithProgress(cancellable, [running](const Progress&) { SetEvent(running); });
  // cancel is copied into the capture because a structured binding cannot be captured directly in
  // C++17.
  std::thread canceller([cancel = cancel, running] {
    // The 20 s timeout lets the thread finish even if no progress ever arrives.
    WaitForSingleObject(running, 20000);
    cancel();
  });
  const auto start = Clock::now();
  Error e = pack(ctx);
  canceller.join();
  CloseHandle(running);
  EXPECT_TRUE(e.IsCanceled()) << e.Text();
  EXPECT_EQ(e.Text(), "PCK apply: ferramenta encerrada: context canceled: ");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  // The cancelled apply stops the sequence: verify never starts.
  EXPECT_EQ(read("runs.txt"), "apply\n");
}

TEST_F(FakeTool, TheToolGetsItsArgumentsTheNullDeviceAndOnePipe) {
  script("report\n");
  // A blank, embedded quotes and a trailing backslash all have to survive the command-line
  // quoting.
  const std::string prefix = "odd \"prefix\" \\";
  ASSERT_FALSE(pack(Context(), prefix));
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  // Argument order is --progress, --mode, the mode, --pack, --prefix, --source. The child also
  // reports a character-device stdin, a pipe as stdout, and the worker's current folder as its
  // working folder.
  EXPECT_EQ(read("report-apply.txt"),
            "arg --progress\narg --mode\narg apply\narg --pack\narg " +
                winpath::Join(source_, "gfx.pck") + "\narg --prefix\narg " + prefix +
                "\narg --source\narg " + source_ + "\nstdin char\nstdout pipe\none pipe yes\n" +
                "folder " + WideToUtf8(here) + "\n");
  EXPECT_EQ(read("report-verify.txt").find("arg verify\n") != std::string::npos, true);
}

TEST_F(FakeTool, AMissingToolOrAFolderInItsPlaceIsRefused) {
  for (const std::string& tool : {winpath::Join(source_, "LumvikPckTool.exe"), source_}) {
    // Both a missing file and a directory path are refused before any run.
    EXPECT_EQ(packWithTool(Context(), tool, "resources/gfx.pck", "gfx", "x", source_).Text(),
              "LumvikPckTool.exe ausente ou inválido");
  }
}

}  // namespace
}  // namespace lumvik::worker
