// Creating a folder with every missing parent.
#pragma once

#include <windows.h>

#include <string>

namespace lumvik::launcher {

// ERROR_SUCCESS when the folder exists afterwards (made now or before); else the failing
// call's Windows error code.
DWORD CreateFolderTree(const std::wstring& folder);

}  // namespace lumvik::launcher
