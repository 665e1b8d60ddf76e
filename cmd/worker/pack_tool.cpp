/*
 * Runs the pack tool from the worker's own folder as a hidden child, once to apply and once to
 * verify a staged pack. startTool builds the command line and resumes the child. runPackTool reads
 * the tool's output pipe to the end through ToolOutput, which turns four-field PCKPROGRESS lines
 * into progress records and keeps other text for error messages. A CancelKiller thread kills the
 * tool when the run context ends. The exit code, any read failure and cancellation together decide
 * which error comes back.
 */
#include "cmd/worker/pack_tool.h"

#include <windows.h>

#include <atomic>
#include <limits>
#include <thread>

#include "common/child_process.h"
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/handles.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/progress.h"

namespace lumvik::worker {

namespace {

// Non-zero, so a killed tool always falls into the failure branch of runPackTool.
constexpr DWORD kKilledExitCode = 1;

// The folder of the running executable.
Result<std::string> ownFolder() {
  // Starts at MAX_PATH and doubles while GetModuleFileNameW fills the whole buffer, for example
  // from 260 to 520, until the path fits with room to spare.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error::System(GetLastError(), "GetModuleFileName", "");
    if (n < buffer.size()) {
      buffer.resize(n);
      return winpath::Dir(WideToUtf8(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<StartedChild> startTool(const std::string& tool, const std::vector<std::string>& args) {
  // The tool's own path is the first word of its command line, ahead of the arguments.
  std::vector<std::string> all{tool};
  all.insert(all.end(), args.begin(), args.end());
  ChildCommand command;
  command.application = Win32Path(tool);
  command.commandLine = Utf8ToWide(JoinArguments(all, Quoting::kWhereNeeded));
  command.hideWindow = true;
  // Where no job of its own can take it (a system without nested jobs while the launcher's job
  // holds the worker), the tool stays in the launcher's job, which ends it with the worker.
  command.jobRequired = false;
  StartedChild child = StartHiddenChild(command);
  if (!child.ok()) return ChildStartError(child, tool);
  // The child runs only after a successful Resume. If Resume fails, the child is killed so that no
  // suspended process is left behind.
  if (!child.Resume()) {
    Error e = ChildStartError(child, tool);
    child.Kill(kKilledExitCode);
    return e;
  }
  return child;
}

// Kills the tool when the run context ends, until stopped.
class CancelKiller {
 public:
  // A manual-reset stop event, initially unset. Without a done event or this event, no thread
  // starts and killed() stays false.
  CancelKiller(const Context& ctx, const StartedChild& tool)
      : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE done = ctx.DoneEvent();
    if (!done || !stop_) return;
    // The thread holds tool by reference, so stop() must join it before the child goes away; both
    // the destructor and runPackTool call it.
    thread_ = std::thread([this, done, &tool] {
      HANDLE waits[] = {stop_.get(), done};
      // Only the done event, at index 1, kills the tool, and the stop event ends the thread
      // without a kill.
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        killed_.store(true);
        tool.Kill(kKilledExitCode);
      }
    });
  }
  ~CancelKiller() { stop(); }
  void stop() {
    if (stop_) SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
  }
  bool killed() const { return killed_.load(); }

 private:
  UniqueHandle stop_;
  std::thread thread_;
  std::atomic<bool> killed_{false};
};

}  // namespace

// Accepts an optional sign and decimal digits, and returns 0 for an empty field, a lone sign, any
// other character, or overflow. The negative limit is 2^63, so "-9223372036854775808" parses. With
// the value 922337203685477580, the digit 7 still fits because (max-7)/10 equals the value, while
// the digit 8 gives 0.
std::int64_t toolNumber(std::string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
    negative = field[0] == '-';
    i = 1;
  }
  if (i == field.size()) return 0;
  std::uint64_t value = 0;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

ToolOutput::ToolOutput(const Context& ctx, std::string packPath)
    : ctx_(ctx), packPath_(std::move(packPath)) {}

// Splits at each '\n' and carries a partial line over in pending_. A line fails as soon as its
// length reaches kToolLineLimit, even before its newline arrives.
Error ToolOutput::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (pending_.size() + piece.size() >= kToolLineLimit) {
      return Errorf("linha de saída do %s excede %d bytes", kPackToolName, kToolLineLimit);
    }
    if (lf == std::string_view::npos) {
      pending_.append(piece);
      return {};
    }
    // A complete line with nothing pending is handled without being copied.
    if (pending_.empty()) {
      line(piece);
    } else {
      pending_.append(piece);
      line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(lf + 1);
  }
  return {};
}

// An unterminated last line is still handled once the output ends.
void ToolOutput::end() {
  if (pending_.empty()) return;
  line(pending_);
  pending_.clear();
}

// Drops one trailing '\r' and splits on tabs. A fifth field sets count to 5, so the line is never
// read as progress. For example, "PCKPROGRESS\tapply\t3\t10" reports phase "apply" with 3 of 10
// entries for this pack.
void ToolOutput::line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::string_view fields[4];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    if (count == 4) {
      count = 5;  // too many
      break;
    }
    fields[count++] = text.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count == 4 && fields[0] == "PCKPROGRESS") {
    release::Progress p;
    p.Unit = "entries";
    p.Phase = std::string(fields[1]);
    p.File = packPath_;
    p.DoneBytes = toolNumber(fields[2]);
    p.TotalBytes = toolNumber(fields[3]);
    release::ReportProgress(ctx_, p);
    return;
  }
  // Other lines are kept for the error message until the stored text passes kToolTextLimit; the
  // line that crosses that limit is still kept whole.
  if (text_.size() <= kToolTextLimit) {
    text_.append(text);
    text_ += '\n';
  }
}

// Passes the mode, staged pack, prefix and entry folder to the tool, and asks for progress lines.
Error runPackTool(const Context& ctx, const std::string& tool, const std::string& mode,
                  const std::string& packPath, const std::string& prefix,
                  const std::string& stagedPack, const std::string& entryFolder) {
  Result<StartedChild> started =
      startTool(tool, {"--progress", "--mode", mode, "--pack", stagedPack, "--prefix", prefix,
                       "--source", entryFolder});
  if (!started.ok()) return started.error();
  const StartedChild& child = *started;

  ToolOutput output(ctx, packPath);
  Error readFailure;
  {
    // The killer lives in this block, so its thread is stopped before the function returns.
    CancelKiller onCancel(ctx, child);
    std::string buffer(1 << 16, '\0');
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(child.output.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                    nullptr)) {
        const DWORD code = GetLastError();
        // A broken pipe is the normal end of the output once the tool closes it, so it is not
        // treated as a failure.
        if (code != ERROR_BROKEN_PIPE) readFailure = Error::System(code, "read", kPackToolName);
        break;
      }
      if (got == 0) break;
      readFailure = output.feed(std::string_view(buffer.data(), got));
      if (readFailure) break;
    }
    // On a read or line failure the tool is killed and any partial line is dropped; otherwise that
    // partial line is flushed.
    if (readFailure) {
      child.Kill(kKilledExitCode);
    } else {
      output.end();
    }
    // Waits for the tool to exit before stopping the killer, so a cancellation during the wait
    // still ends the tool.
    WaitForSingleObject(child.process.get(), INFINITE);
    onCancel.stop();
    DWORD code = 0;
    // An exit code that cannot be read is treated as a kill.
    if (!GetExitCodeProcess(child.process.get(), &code)) {
      readFailure = Error::System(GetLastError());
      code = kKilledExitCode;
    }
    Error failure;
    // The cause is chosen as cancellation first, then a read failure, then the bare exit code, for
    // example "PCK verify: saída com código 2: ...". A zero exit still returns any read failure.
    if (code != 0) {
      if (onCancel.killed()) {
        failure = Errorf("ferramenta encerrada: %w", ctx.Err());
      } else if (readFailure) {
        failure = Errorf("ferramenta encerrada: %w", readFailure);
      } else {
        failure = Errorf("saída com código %d", code);
      }
    } else {
      failure = readFailure;
    }
    if (failure) {
      return Errorf("PCK %s: %w: %s", mode, failure, TrimSpace(output.text()));
    }
  }
  return {};
}

// The tool must be a regular file. Apply runs before verify, with a pause wait before each, and
// the first error stops both.
Error packWithTool(const Context& ctx, const std::string& tool, const std::string& packPath,
                   const std::string& prefix, const std::string& stagedPack,
                   const std::string& entryFolder) {
  Result<FileInfo> info = LinkStatus(tool);
  if (!info.ok() || !info->isRegular()) return Errorf("%s ausente ou inválido", kPackToolName);
  for (const char* mode : {"apply", "verify"}) {
    if (Error e = release::WaitIfPaused(ctx)) return e;
    if (Error e = runPackTool(ctx, tool, mode, packPath, prefix, stagedPack, entryFolder)) return e;
  }
  return {};
}

// The tool is kPackToolName in the folder of the running worker.
Error nativePack(const Context& ctx, const std::string& packPath, const std::string& prefix,
                 const json::List<release::File>&, const std::string& stagedPack,
                 const std::string& entryFolder) {
  Result<std::string> folder = ownFolder();
  if (!folder.ok()) return folder.error();
  return packWithTool(ctx, winpath::Join(*folder, kPackToolName), packPath, prefix, stagedPack,
                      entryFolder);
}

}  // namespace lumvik::worker
