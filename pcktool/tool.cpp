/*
 * Runs one invocation of the package tool and turns every failure into an exit code plus one line
 * on standard error. RunTool prints usage or calls RunOperation, catching ToolError and
 * std::exception as exit 1 and anything else as exit 2. RunOperation parses options, checks the
 * package and its companion on disk, then initialises the library and runs extract, apply or
 * verify. PrepareProcess installs handlers so that native crashes and std::terminate end through
 * EndWithNativeFailure with exit code 2 instead of a dialog.
 */
#include "pcktool/tool.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "common/fault_line.h"
#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/pack_setup.h"
#include "pcktool/operations.h"
#include "pcktool/output.h"
#include "pcktool/paths.h"
#include "pcktool/source.h"
#include "pcktool/tool_error.h"

namespace lumvik::pcktool {
namespace {

constexpr char kNativeFailureLine[] = "LumvikPckTool: unexpected native failure\n";
// An existing package below this size is refused before the library opens it.
constexpr std::uint64_t kMinPackBytes = 280;
constexpr std::uint64_t kSplitBoundary = engine::kPackSplitBoundary;

// Written with the system call alone: the run-time library may be in any state by now.
[[noreturn]] void EndWithNativeFailure() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD wrote = 0;
  if (err && err != INVALID_HANDLE_VALUE)
    WriteFile(err, kNativeFailureLine, sizeof kNativeFailureLine - 1, &wrote, nullptr);
  // TerminateProcess ends the process at once; ExitProcess runs only if that call returns, so the
  // function keeps its [[noreturn]] promise.
  TerminateProcess(GetCurrentProcess(), kExitNativeFailure);
  ExitProcess(kExitNativeFailure);
}

// Never returns, so a native fault ends with the fixed line and exit code 2.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) { EndWithNativeFailure(); }

void WriteErrorLine(const std::string& message) {
  std::string line = "LumvikPckTool: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Library set-up for the rest of the run; shut down on every way out.
struct LibraryRun {
  LibraryRun() {
    if (!engine::af_Initialize()) RaiseToolError("af_Initialize failed");
  }
  ~LibraryRun() { engine::af_Shutdown(); }
};

// Size rules apply only to an existing package: a primary larger than the split boundary is
// refused, and one exactly at the boundary must have its companion. For example, a primary of
// exactly kSplitBoundary bytes with no companion raises "Split package is missing its PKX
// companion".
void CheckPairBeforeOpening(const ToolOptions& options) {
  const std::wstring& pack = options.pack;
  const std::wstring companion = CompanionPath(pack);
  RejectReparsePoints(ParentFolder(pack), true);
  RejectReparsePoints(pack, !options.create);
  RejectReparsePoints(companion, false);
  DWORD attributes = 0;
  const bool packExists = QueryAttributes(pack, "exists", &attributes);
  if (packExists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    RaiseToolError("Package is not a regular file");
  const bool companionExists = QueryAttributes(companion, "exists", &attributes);
  if (companionExists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    RaiseToolError("PKX companion is not a regular file");
  if (packExists) {
    std::uint64_t size = QueryFileSize(pack);
    if (size < kMinPackBytes) RaiseToolError("Package is too small to contain an Morvessa index");
    if (size > kSplitBoundary) RaiseToolError("PCK primary exceeds the supported split boundary");
    if (size == kSplitBoundary && !companionExists)
      RaiseToolError("Split package is missing its PKX companion");
  }
  if (companionExists && QueryFileSize(companion) > kSplitBoundary)
    RaiseToolError("PKX companion exceeds the supported physical file limit");
}

int RunOperation(const std::vector<std::wstring>& args) {
  ToolOptions options = ParseOptions(args);
  Progress().SetEnabled(options.progress);
  CheckPairBeforeOpening(options);
  // Constructed only after the checks, so a refused pair never initialises the library; its
  // destructor shuts the library down even when the operation throws.
  LibraryRun library;
  engine::SetPackAlgorithm(&engine::MFilePackRegistry::Instance(), engine::BuiltInPackAlgorithm());
  // Extract needs no source scan; every other mode scans first, and any mode other than apply is
  // handled as verify.
  if (options.mode == L"extract") {
    ExtractEntry(options);
    return kExitSuccess;
  }
  std::vector<SourceEntry> sources = ScanSource(options);
  if (options.mode == L"apply") {
    ApplyPackage(options, sources);
  } else {
    std::uint64_t verified = VerifyPackage(options, sources);
    WriteResultLine(VerifyResultLine(sources.size(), verified));
  }
  return kExitSuccess;
}

}  // namespace

bool PrepareProcess() {
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::set_terminate([] { EndWithNativeFailure(); });
  // A stream that is not open (a caller that gave none) cannot be switched: in text mode every
  // line would end in CR LF, so the run ends here, saying why where it still can.
  for (auto [stream, name] : {std::pair{stdout, "output"}, std::pair{stderr, "error"}}) {
    // _setmode returns -1 when the stream's descriptor cannot be switched.
    if (_setmode(_fileno(stream), _O_BINARY) == -1) {
      WriteStandardErrorLine(std::string("LumvikPckTool: cannot set standard ") + name + " to binary mode");
      return false;
    }
  }
  return true;
}

int RunTool(const std::vector<std::wstring>& args) {
  if (WantsUsage(args)) {
    std::string usage = UsageText(engine::BuiltInPackAlgorithm());
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    std::fflush(stdout);
    return kExitSuccess;
  }
  // Set only for a real run, after the usage path has returned.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  try {
    return RunOperation(args);
  } catch (const ToolError& e) {
    WriteErrorLine(e.error().Text());
    return kExitError;
  } catch (const std::exception& e) {
    // Exhaustion of memory and the run-time library's own failures.
    WriteErrorLine(e.what());
    return kExitError;
  } catch (...) {
    // Anything not derived from std::exception is reported as a native failure with exit code 2.
    std::fwrite(kNativeFailureLine, 1, sizeof kNativeFailureLine - 1, stderr);
    std::fflush(stderr);
    return kExitNativeFailure;
  }
}

}  // namespace lumvik::pcktool
