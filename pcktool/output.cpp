/*
 * Formats what the package tool tells its caller. A ProgressPrinter writes tab-separated
 * PCKPROGRESS lines to its stream, and one shared instance on standard output serves the whole
 * process. Small builders turn counts into the single JSON result line that WriteResultLine writes
 * and flushes. A printer stays silent until SetEnabled(true) is called, so the command line must
 * enable it before any progress appears.
 */
#include "pcktool/output.h"

#include <windows.h>

#include "common/fault_line.h"

namespace lumvik::pcktool {

ProgressPrinter::ProgressPrinter(std::FILE* out, Clock clock)
    : out_(out), clock_(clock ? std::move(clock) : Clock([] { return GetTickCount64(); })) {}

void ProgressPrinter::Print(const char* phase, std::uint64_t done, std::uint64_t total) {
  // The clock is read before the enabled check, so an injected clock is called even while printing
  // is off.
  std::uint64_t now = clock_();
  if (!enabled_) return;
  bool edge = done == 0 || done == total;
  // A middle step is dropped only when something was printed already, the phase text equals the
  // last line's, and fewer than 150 ticks have passed. For example, after a line at 1000 a step at
  // 1149 is dropped and one at 1150 prints.
  if (!edge && printedAny_ && lastPhase_ == phase && now - lastTick_ < 150) return;
  printedAny_ = true;
  // lastPhase_ is a std::string copy, so the comparison above is by text, not by pointer.
  lastPhase_ = phase;
  lastTick_ = now;
  std::fprintf(out_, "PCKPROGRESS\t%s\t%llu\t%llu\n", phase,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
  std::fflush(out_);
}

ProgressPrinter& Progress() {
  // Constructed on the first call and shared by every later caller, with the default tick clock.
  static ProgressPrinter printer(stdout);
  return printer;
}

namespace {
std::string U(std::uint64_t v) { return std::to_string(v); }
}  // namespace

std::string ApplyResultLine(const ApplyResult& r) {
  return "{\"ok\":true,\"mode\":\"apply\",\"files\":" + U(r.files) + ",\"added\":" + U(r.added) +
         ",\"replaced\":" + U(r.replaced) + ",\"unchanged\":" + U(r.unchanged) +
         ",\"compacted\":" + (r.compacted ? "true" : "false") +
         ",\"verifiedBytes\":" + U(r.verifiedBytes) + "}";
}

std::string VerifyResultLine(std::uint64_t files, std::uint64_t verifiedBytes) {
  return "{\"ok\":true,\"mode\":\"verify\",\"files\":" + U(files) +
         ",\"verifiedBytes\":" + U(verifiedBytes) + "}";
}

std::string ExtractResultLine(std::uint64_t bytes) {
  return "{\"ok\":true,\"mode\":\"extract\",\"bytes\":" + U(bytes) + "}";
}

void WriteResultLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // The result line is the run's answer: one that cannot be written is said on standard error.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    WriteStandardErrorLine("LumvikPckTool: cannot write the result to standard output");
  }
}

}  // namespace lumvik::pcktool
