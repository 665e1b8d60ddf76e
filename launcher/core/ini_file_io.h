// Reading an INI file whole and replacing it crash-safely. The target changes only through one
// replace or move of a flushed temporary file beside it, so after a crash at any point it holds
// either its old or its new bytes; temporaries left by a process that died are removed once a
// later write of the same file has succeeded.
#pragma once

#include <string>

namespace lumvik::launcher {

inline constexpr std::size_t kMaxIniFileBytes = 4 * 1024 * 1024;

// The whole file. With missingOk a missing file or folder reads as no bytes. Files above 4 MiB
// are refused.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, bool missingOk, std::wstring& error);

// Refuses bytes above 4 MiB, which ReadWholeFile would not read back ("Arquivo de configuração
// excederia 4 MiB; o arquivo atual foi mantido."), touching nothing. Otherwise writes bytes to
// "<target>.lumvik-<pid>-<tick>-<n>.tmp", flushes it and puts it in the
// target's place (ReplaceFileW when the target exists, keeping the old file as
// "<target>.lumvik-<pid>-<tick>-<n>.bak" with keepBackup; else a write-through move). When the
// replacement fails after the system moved the target away (1176, 1177), the temporary file is
// moved into place (or, failing that, the backup back) before the failure is reported, so the
// file is never lost.
bool WriteConfigAtomically(const std::wstring& target, const std::string& bytes, bool keepBackup,
                           std::wstring& error);

// Deletes "<target>.lumvik-<pid>-*.tmp" left beside target by processes that no longer run
// (WriteConfigAtomically does so after each successful write).
void RemoveStaleTemporaries(const std::wstring& target);

}  // namespace lumvik::launcher
