// Pictures of the dialogs for a person to look at: the refine test composes a dialog into an
// off-screen canvas and writes it as a plain BMP file (a 54-byte header, then 32-bit pixels from
// the top row down, blue, green, red and an unused byte each, no row padding).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "launcher/window/offscreen_canvas.h"

namespace lumvik::launcher {

inline constexpr std::uint32_t kScreenshotHeaderSize = 54;

// The file and information headers for a picture of width × height pixels; the height is stored
// negated, so the rows run top to bottom.
std::string ScreenshotFileHeader(std::int32_t width, std::int32_t height);

// Writes the canvas to path, created or truncated. False when the file cannot be opened or
// written, or the canvas holds no pixels; the caller ignores that (a picture decides nothing).
bool WriteScreenshotFile(const std::wstring& path, const OffscreenCanvas& canvas);

// Prints a child of dialog into dc at the child's place in the dialog's client area: the
// viewport origin moves to the child's corner for the one message, then dc's state comes back.
void PrintChildAtPlace(HWND dialog, HWND child, HDC dc, UINT message, LPARAM flags);

}  // namespace lumvik::launcher
