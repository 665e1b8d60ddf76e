// Temporary files that a killed save left beside its target. A process cannot remove its own
// temporary after a crash, so the next save of the same file removes those of ended processes.
#pragma once

#include <string>
#include <string_view>

namespace lumvik::launcher {

// Deletes "<target><marker><pid><pidEnd>...tmp" beside target whose pid names a process that
// no longer runs; names of another form, this process's own and those of running (or
// unknowable) processes stay.
void RemoveStaleTemporaries(const std::wstring& target, std::wstring_view marker, wchar_t pidEnd);

}  // namespace lumvik::launcher
