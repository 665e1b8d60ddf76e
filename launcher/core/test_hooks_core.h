// The launcher core's test hooks: the file-call seam behind file_ops.h and the client settings'
// save hook. In a build without test hooks the calls that product code makes are inline no-ops
// and test_hooks_core.cpp is not compiled (CMake leaves it out), so none of this exists there;
// the declarations that only tests use have no definition in such a build.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/build_settings.h"
#include "launcher/core/file_ops.h"

namespace lumvik::launcher {

// The seam reads a fault plan from LUMVIK_HOOK_LAUNCHER_FILE_FAULT (common/test_hooks.h) once:
// "kill-before:N" / "kill-after:N" end the process with this code just before or just after its
// file call N (counted from 1, every kind); "fail:N" / "fail:N:C" fail call N with
// ERROR_WRITE_FAULT or system error C instead, doing nothing on disk.
inline constexpr DWORD kKilledAtFileCallExitCode = 0x4C4B;

// Asked before every file call; 0 lets the call run, any other value fails it with that error
// before anything reaches the disk. `other` is the second path of a move or replace.
class FileCallHook {
 public:
  virtual ~FileCallHook() = default;
  virtual DWORD Before(FileCall call, const std::wstring& path, const std::wstring& other) = 0;
};

// Installs a hook in this process for the object's lifetime (the previous one comes back).
class ScopedFileCallHook {
 public:
  explicit ScopedFileCallHook(FileCallHook* hook);
  ~ScopedFileCallHook();
  ScopedFileCallHook(const ScopedFileCallHook&) = delete;
  ScopedFileCallHook& operator=(const ScopedFileCallHook&) = delete;

 private:
  FileCallHook* previous_;
};

// File calls made by this process so far.
std::uint64_t FileCallCount();

#if LUMVIK_TEST_HOOKS_ENABLED
// file_ops' side of the seam. Before a call: 0 lets it run, else the error to fail it with (the
// process may end here). After the call that Before let run on this thread: the process may end.
DWORD BeforeFileCall(FileCall call, const std::wstring& path, const std::wstring& other);
void AfterFileCall();

// The client settings' saves call it after the document is edited, before the last
// running-client test and the write, so a test can start a client or change the file there.
void RunClientSettingsSaveHook();
void SetClientSettingsSaveHook(std::function<void()> hook);
#else
inline DWORD BeforeFileCall(FileCall, const std::wstring&, const std::wstring&) { return 0; }
inline void AfterFileCall() {}
inline void RunClientSettingsSaveHook() {}
#endif

}  // namespace lumvik::launcher
