#include "launcher/core/file_ops.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "common/folders.h"
#include "common/text.h"

namespace lumvik::launcher {
namespace {

#if LUMVIK_TEST_HOOKS_ENABLED
std::atomic<FileCallHook*> currentHook{nullptr};
std::atomic<std::uint64_t> callCount{0};

struct FaultPlan {
  enum Kind { kNone, kKill, kFail } kind = kNone;
  std::uint64_t at = 0;
  DWORD code = 0;
};

FaultPlan ReadFaultPlan() {
  FaultPlan plan;
  wchar_t buffer[64] = {};
  const DWORD length = GetEnvironmentVariableW(kFileCallFaultVariable, buffer, 64);
  if (length == 0 || length >= 64) return plan;
  std::wstring_view text(buffer, length);
  wchar_t* end = nullptr;
  if (text.substr(0, 5) == L"kill:") {
    plan.kind = FaultPlan::kKill;
    plan.at = std::wcstoull(buffer + 5, &end, 10);
  } else if (text.substr(0, 5) == L"fail:") {
    plan.kind = FaultPlan::kFail;
    plan.at = std::wcstoull(buffer + 5, &end, 10);
    if (end != nullptr && *end == L':') plan.code = static_cast<DWORD>(std::wcstoul(end + 1, &end, 10));
  }
  if (plan.at == 0) plan.kind = FaultPlan::kNone;
  return plan;
}

// 0 lets the call run; otherwise the error to fail it with.
DWORD BeforeCall(FileCall call, const std::wstring& path, const std::wstring& other = {}) {
  static const FaultPlan plan = ReadFaultPlan();
  const std::uint64_t n = ++callCount;
  if (plan.kind != FaultPlan::kNone && n == plan.at) {
    if (plan.kind == FaultPlan::kKill) TerminateProcess(GetCurrentProcess(), kKilledAtFileCallExitCode);
    return plan.code != 0 ? plan.code : ERROR_WRITE_FAULT;
  }
  FileCallHook* hook = currentHook.load();
  return hook != nullptr ? hook->Before(call, path, other) : 0;
}
#else
constexpr DWORD BeforeCall(FileCall, const std::wstring&, const std::wstring& = {}) { return 0; }
#endif

bool Refused(DWORD code) {
  if (code == 0) return false;
  SetLastError(code);
  return true;
}

}  // namespace

std::wstring_view FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kCreate: return L"create";
    case FileCall::kWrite: return L"write";
    case FileCall::kFlush: return L"flush";
    case FileCall::kMove: return L"move";
    case FileCall::kReplace: return L"replace";
    case FileCall::kDelete: return L"delete";
    case FileCall::kCreateFolder: return L"create-folder";
  }
  return L"?";
}

namespace file_ops {

HANDLE CreateForWriting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
  if (Refused(BeforeCall(FileCall::kCreate, path))) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
  if (Refused(BeforeCall(FileCall::kWrite, {}))) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
    DWORD written = 0;
    if (!WriteFile(file, bytes, piece, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool Flush(HANDLE file) {
  if (Refused(BeforeCall(FileCall::kFlush, {}))) return false;
  return FlushFileBuffers(file) != FALSE;
}

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
  if (Refused(BeforeCall(FileCall::kMove, from, to))) return false;
  return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
}

bool Replace(const std::wstring& target, const std::wstring& replacement,
             const std::wstring& backup, DWORD flags) {
  if (Refused(BeforeCall(FileCall::kReplace, target, replacement))) return false;
  return ReplaceFileW(target.c_str(), replacement.c_str(), backup.empty() ? nullptr : backup.c_str(),
                      flags, nullptr, nullptr) != FALSE;
}

bool Delete(const std::wstring& path) {
  if (Refused(BeforeCall(FileCall::kDelete, path))) return false;
  return DeleteFileW(path.c_str()) != FALSE;
}

bool CreateFolder(const std::wstring& path) {
  if (Refused(BeforeCall(FileCall::kCreateFolder, path))) return false;
  return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

bool CreateFolderTree(const std::wstring& path) {
  if (path.empty()) return true;
  FolderSteps steps;
  steps.createFolder = [](std::string_view level) {
    return CreateFolder(Utf8ToWide(level)) ? Error() : Error::System(GetLastError(), "mkdir", level);
  };
  steps.attributes = [](std::string_view level) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(level).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderLevel::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderLevel::kFolder : FolderLevel::kOther;
  };
  // Only a missing parent is made first; whatever else is in the way, the system names it.
  steps.notAFolder = [](std::string_view) { return Error(); };
  const Error failure = CreateFolderChain(std::wstring_view(path), steps);
  if (!failure) return true;
  SetLastError(failure.SystemCode());
  return false;
}

}  // namespace file_ops

#if LUMVIK_TEST_HOOKS_ENABLED
ScopedFileCallHook::ScopedFileCallHook(FileCallHook* hook) : previous_(currentHook.exchange(hook)) {}
ScopedFileCallHook::~ScopedFileCallHook() { currentHook.store(previous_); }

std::uint64_t FileCallCount() { return callCount.load(); }
#endif

}  // namespace lumvik::launcher
