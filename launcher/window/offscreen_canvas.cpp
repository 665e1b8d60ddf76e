/*
 * Gives tests an off-screen surface to paint on and read back. The constructor makes a memory
 * device context, creates a 32-bit top-down DIB section and selects it into that context; the
 * destructor undoes these steps in reverse. Every reader flushes GDI before touching the section's
 * memory and masks off the fourth byte. SavePng wraps the same memory in a GDI+ bitmap and hands
 * it to the PNG encoder.
 */
#include "launcher/window/offscreen_canvas.h"

#include <algorithm>

#include "launcher/window/gdiplus_session.h"

namespace lumvik::launcher {

// Any failed step returns early with bits_ still null, so ok() is false. The sizes are stored even
// when invalid, and the destructor frees whatever was created.
OffscreenCanvas::OffscreenCanvas(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) return;
  dc_ = CreateCompatibleDC(nullptr);
  if (!dc_) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: row 0 first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap_) return;
  // The context's original bitmap is kept so the destructor can select it back before deleting the
  // section.
  previous_ = SelectObject(dc_, bitmap_);
  bits_ = static_cast<uint32_t*>(bits);
}

OffscreenCanvas::~OffscreenCanvas() {
  // The section is deselected before it is deleted, and the context goes last.
  if (dc_ && previous_) SelectObject(dc_, previous_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
}

uint32_t OffscreenCanvas::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // GDI may batch drawing calls, so without the flush the section's memory could still miss them.
  GdiFlush();
  // Rows are width_ pixels apart with no padding at 32 bits. For example, (3, 2) on a width of 10
  // reads index 23; the size_t cast keeps large products from overflowing int.
  return bits_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF;
}

std::vector<uint32_t> OffscreenCanvas::Pixels() const {
  if (!bits_) return {};
  GdiFlush();
  std::vector<uint32_t> pixels(bits_, bits_ + static_cast<size_t>(width_) * height_);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

int OffscreenCanvas::CountOtherThan(int x, int y, int w, int h, uint32_t rgb) const {
  if (!bits_) return 0;
  GdiFlush();
  int count = 0;
  // The rectangle is clipped to the canvas. For example, x = -5 with w = 10 scans only columns 0
  // to 4.
  for (int row = std::max(0, y); row < std::min(height_, y + h); ++row) {
    for (int col = std::max(0, x); col < std::min(width_, x + w); ++col) {
      if ((bits_[static_cast<size_t>(row) * width_ + col] & 0xFFFFFF) != rgb) ++count;
    }
  }
  return count;
}

namespace {

// Uses the usual two-call pattern: first the array size, then one buffer that holds both the codec
// records and the strings they point into. It returns the first encoder whose MIME type is
// "image/png".
bool FindPngEncoder(CLSID& clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == L"image/png") {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool OffscreenCanvas::SavePng(const std::wstring& path) const {
  CLSID png;
  if (!bits_ || !FindPngEncoder(png)) return false;
  GdiFlush();
  // 32bpp RGB: the section's fourth byte is whatever GDI left there, not an alpha value.
  Gdiplus::Bitmap bitmap(width_, height_, width_ * 4, PixelFormat32bppRGB,
                         reinterpret_cast<BYTE*>(bits_));
  // The stride is width_ * 4 because 32-bit rows need no padding. The bitmap reads the section's
  // memory directly while saving.
  return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

}  // namespace lumvik::launcher
