// A 32-bit top-down DIB section in a memory device context: paint into it as into a window,
// then read its pixels or save it as PNG. The paint tests and screenshots render through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace lumvik::launcher {

class OffscreenCanvas {
 public:
  // ok() is false when the context or the section cannot be made.
  OffscreenCanvas(int width, int height);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  bool ok() const { return bits_ != nullptr; }
  HDC hdc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // 0xRRGGBB of a pixel (0 outside the canvas); GDI's pending drawing is flushed first.
  uint32_t Pixel(int x, int y) const;
  // Every pixel as 0xRRGGBB, row by row.
  std::vector<uint32_t> Pixels() const;
  // How many pixels of (x, y, w, h), clipped to the canvas, are not colour 0xRRGGBB.
  int CountOtherThan(int x, int y, int w, int h, uint32_t rgb) const;
  // Writes the canvas as a PNG through GDI+ (which must be started); false on failure.
  bool SavePng(const std::wstring& path) const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace lumvik::launcher
