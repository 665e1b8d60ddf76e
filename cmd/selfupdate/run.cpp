/*
 * Runs the self-updater once. Main parses the command line and answers help or a usage failure on
 * the error handle. run then derives the root and cache folders from the executable's path and
 * dispatches the mode under one deadline. Any Error or std::exception from run becomes a single
 * ERROR line. EntryState, which run fills as it goes, decides whether the full text also goes to
 * apply-error.txt and to the rescue box. The version mode answers before the executable's own path
 * is needed.
 */
#include "cmd/selfupdate/run.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "cmd/selfupdate/modes.h"
#include "cmd/selfupdate/options.h"
#include "cmd/selfupdate/rescue_box.h"
#include "common/build_settings.h"
#include "common/format.h"
#include "common/test_hooks.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/selfupdate/deadline.h"
#include "internal/selfupdate/handoff.h"
#include "internal/selfupdate/platform_windows.h"
#include "internal/selfupdate/transaction.h"

namespace lumvik::selfupdate {

namespace {

// 900 * 1000 ms is fifteen minutes for the whole run, unless the test hook sets another value.
constexpr std::chrono::milliseconds kRunDeadline{900 * 1000};

// What Main still needs after run returns or throws; errorFilePath is set only once the cache
// folder is known.
struct EntryState {
  std::string errorFilePath;
  bool rescueMode = false;
  std::string messageLanguage = "pt";
};

std::chrono::milliseconds runDeadline() {
  // Test seam: the installer's hang and the transfer deadline are tested in seconds.
  const std::optional<std::uint64_t> ms = hooks::ReadNumber(hooks::Hook::kRunDeadlineMs);
  // A hook value of zero, or no hook at all, keeps the default.
  if (ms && *ms > 0) return std::chrono::milliseconds(*ms);
  return kRunDeadline;
}

void writeTo(HANDLE h, std::string_view text) {
  if (!h || h == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);  // seam-exempt: stderr
}

Error run(const Options& o, const Result<std::string>& ownPath, Report& report, EntryState& state) {
  if (o.mode == "version") {
    report.Raw(std::string(build::kLauncherVersionUtf8) + "\n");
    return Error();
  }
  if (!ownPath.ok()) return ownPath.error();
  const std::string& self = *ownPath;
  // Without --root, the folder of the executable is the root.
  std::string rootText = o.root.empty() ? winpath::Dir(self) : o.root;
  Result<std::string> root = Root(rootText);
  if (!root.ok()) return root.error();
  Result<std::string> cache = Cache(*root);
  if (!cache.ok()) return cache.error();
  // Only apply and rescue write apply-error.txt; check and download report their failures in lines
  // only.
  if (o.mode == "apply" || o.mode == "rescue") {
    state.errorFilePath = winpath::Join(*cache, "apply-error.txt");
  }
  report.Line("CACHE", {*cache});

  DeadlineContext deadline(Context(), runDeadline());
  RunFolders folders{*root, *cache, self};
  if (o.mode == "check") return CheckMode(deadline.ctx(), folders, report);
  if (o.mode == "download") return DownloadMode(deadline.ctx(), folders, report);
  if (o.mode == "apply" || o.mode == "rescue") {
    // A process id has 32 bits; anything else names no process.
    std::uint32_t parent = (o.parent > 0 && o.parent <= 0xFFFFFFFFll) ? static_cast<std::uint32_t>(o.parent) : 0;
    if (o.parent > 0xFFFFFFFFll) parent = 0xFFFFFFFFu;
    HandoffRun handoff{*root, *cache, parent, o.config, o.mode == "rescue"};
    return handoff.rescue ? RunRescue(handoff) : RunApply(handoff);
  }
  return Error::New("unknown mode");
}

}  // namespace

Result<std::string> ModulePath(HMODULE module, DWORD capacity) {
  std::wstring path(capacity, L'\0');
  DWORD n = GetModuleFileNameW(module, path.data(), capacity);
  if (n == 0) return Errorf("cannot find own executable: %w", Error::System(GetLastError()));
  // A path that filled the buffer was cut to fit it.
  if (n >= capacity) return Errorf("cannot find own executable: path longer than %d characters", capacity - 1);
  path.resize(n);
  return WideToUtf8(path);
}

int Main(const std::vector<std::string>& arguments, const Result<std::string>& self, Report& report,
         HANDLE errorOutput) {
  ParsedOptions parsed = ParseOptions(arguments);
  const std::string program = self.ok() ? winpath::Base(*self) : "LumvikGRSelfUpdate.exe";
  if (parsed.help) {
    writeTo(errorOutput, Usage(program));
    return kExitSuccess;
  }
  if (!parsed.failure.empty()) {
    writeTo(errorOutput, parsed.failure + "\n" + Usage(program));
    return kExitUsage;
  }
  EntryState state;
  state.rescueMode = parsed.options.mode == "rescue";
  state.messageLanguage = parsed.options.lang;
  Error failure;
  try {
    failure = run(parsed.options, self, report, state);
  } catch (const std::exception& e) {
    failure = Errorf("internal failure: %s", e.what());
  }
  if (!failure) return kExitSuccess;
  std::string text = failure.Text();
  std::string line = text;
  // The ERROR line must stay a single line, so newlines become spaces there, while the file and
  // the box keep the full text.
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  report.Line("ERROR", {line});
  if (!state.errorFilePath.empty()) (void)Atomic(state.errorFilePath, text);
  if (state.rescueMode) ShowRecoveryError(state.messageLanguage, text);
  return kExitFailure;
}

}  // namespace lumvik::selfupdate
