// The system's file-open dialog in folder-picking mode, which the window's services show when
// the core browses for a client folder.
#pragma once

#include <windows.h>

#include <string>

namespace lumvik::launcher {

// The picked folder's file-system path, or empty when cancelled or when the dialog cannot open.
std::wstring ShowFolderPicker(HWND owner, const std::wstring& initialFolder);

}  // namespace lumvik::launcher
