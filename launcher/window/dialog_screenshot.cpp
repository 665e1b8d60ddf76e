/*
 * Writes an off-screen canvas as a BMP: ScreenshotFileHeader assembles the 54-byte header field by
 * field in little-endian order, and WriteScreenshotFile writes that header and then the raw pixels
 * through a single handle. The pixels are read before the file is opened, so an empty canvas
 * leaves no file. PrintChildAtPlace lets a child window paint into the dialog's DC at its own
 * position.
 */
#include "launcher/window/dialog_screenshot.h"

#include <vector>

#include "launcher/core/file_ops.h"

namespace lumvik::launcher {
namespace {

// Low byte first, so 0x0102 is stored as 02 01.
void Put16(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string ScreenshotFileHeader(std::int32_t width, std::int32_t height) {
  // Example: 640 × 352 × 4 = 901120 pixel bytes, and the file size stored is 54 more.
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4;
  std::string bytes;
  bytes.reserve(kScreenshotHeaderSize);
  bytes += "BM";
  Put32(bytes, kScreenshotHeaderSize + pixelBytes);
  Put16(bytes, 0);
  Put16(bytes, 0);
  Put32(bytes, kScreenshotHeaderSize);
  // 40 is the information header's own size; with the 14-byte file header that makes the 54.
  Put32(bytes, 40);
  Put32(bytes, static_cast<std::uint32_t>(width));
  // Negating before the cast stores two's complement: a height of 352 is written as 0xFFFFFEA0.
  Put32(bytes, static_cast<std::uint32_t>(-height));
  Put16(bytes, 1);
  Put16(bytes, 32);
  for (int i = 0; i < 6; ++i) Put32(bytes, 0);  // compression, then the five unused fields
  return bytes;
}

bool WriteScreenshotFile(const std::wstring& path, const OffscreenCanvas& canvas) {
  // Pixels() flushes GDI first; each value is 0x00RRGGBB, so its little-endian bytes are
  // blue, green, red and the unused byte.
  const std::vector<std::uint32_t> pixels = canvas.Pixels();
  // Returning here, before the file is created, leaves no empty file behind.
  if (pixels.empty()) return false;
  const std::string header = ScreenshotFileHeader(canvas.width(), canvas.height());
  HANDLE file = file_ops::CreateForWriting(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = file_ops::WriteAll(file, header.data(), header.size()) &&
                       file_ops::WriteAll(file, pixels.data(), pixels.size() * sizeof(std::uint32_t));
  // The handle is closed whether or not either write succeeded.
  CloseHandle(file);
  return written;
}

void PrintChildAtPlace(HWND dialog, HWND child, HDC dc, UINT message, LPARAM flags) {
  RECT place{};
  GetWindowRect(child, &place);
  // The RECT's two corners are treated as two POINTs and converted from screen to dialog client
  // coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  // Saving and restoring undoes the viewport shift, so the next child is positioned from the
  // dialog's own origin.
  const int saved = SaveDC(dc);
  SetViewportOrgEx(dc, place.left, place.top, nullptr);
  SendMessageW(child, message, reinterpret_cast<WPARAM>(dc), flags);
  RestoreDC(dc, saved);
}

}  // namespace lumvik::launcher
