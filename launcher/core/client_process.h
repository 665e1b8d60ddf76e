// Is a game client of this installation running? The test is the worker's (which processes
// count, and where their images must lie, in internal/game); the launcher brings its canonical
// root and its own messages.
#pragma once

#include <string>

namespace lumvik::launcher {

// True when a client of this root runs; false with an empty error when none does; false with a
// filled error when the check itself failed (callers then refuse with that text).
bool IsClientRunning(const std::wstring& root, std::wstring& error);

}  // namespace lumvik::launcher
