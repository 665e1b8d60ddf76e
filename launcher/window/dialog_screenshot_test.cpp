// The dialogs' BMP pictures: the header bytes field by field, and a written file's pixel bytes.
#include "launcher/window/dialog_screenshot.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/window/testing/screenshot_bytes.h"

namespace lumvik::launcher {
namespace {

TEST(ScreenshotFileHeader, EveryFieldAtItsOffsetForSeveralSizes) {
  struct Case {
    std::int32_t width, height;
  };
  // 3 wide: 32-bit rows are never padded, so the size is exactly 54 + w × h × 4.
  for (const Case c : {Case{1, 1}, Case{3, 2}, Case{640, 352}, Case{961, 529}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string header = ScreenshotFileHeader(c.width, c.height);
    ASSERT_EQ(header.size(), 54u);
    testing::ScreenshotFields f;
    ASSERT_TRUE(testing::ReadScreenshotFields(header, f));
    EXPECT_EQ(f.type, "BM");
    EXPECT_EQ(f.fileSize, 54u + static_cast<std::uint32_t>(c.width * c.height * 4));
    EXPECT_EQ(f.reserved1, 0);
    EXPECT_EQ(f.reserved2, 0);
    EXPECT_EQ(f.pixelOffset, 54u);
    EXPECT_EQ(f.headerSize, 40u);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, -c.height);  // rows run top to bottom
    EXPECT_EQ(f.planes, 1);
    EXPECT_EQ(f.bitsPerPixel, 32);
    EXPECT_EQ(f.compression, 0u);
    for (std::uint32_t v : f.tail) EXPECT_EQ(v, 0u);
  }
  // The negative height's bytes, spelt out: -2 is FE FF FF FF.
  EXPECT_EQ(ScreenshotFileHeader(3, 2).substr(22, 4), std::string("\xFE\xFF\xFF\xFF", 4));
}

TEST(WriteScreenshotFile, WritesTopRowFirstInBlueGreenRedOrderAndTruncates) {
  testing::ScratchFolder folder{L"screenshot-file"};
  const std::wstring path = folder / L"shot.bmp";
  testing::WriteBytes(path, std::string(5000, 'x'));  // a longer old file is cut to size
  OffscreenCanvas canvas(3, 2);
  ASSERT_TRUE(canvas.ok());
  SetPixel(canvas.hdc(), 0, 0, RGB(0x11, 0x22, 0x33));
  SetPixel(canvas.hdc(), 2, 0, RGB(0xFF, 0x00, 0x00));
  SetPixel(canvas.hdc(), 1, 1, RGB(0x00, 0x00, 0xFF));
  ASSERT_TRUE(WriteScreenshotFile(path, canvas));
  std::string bytes;
  ASSERT_TRUE(testing::ReadBytes(path, bytes));
  EXPECT_EQ(testing::ScreenshotProblem(bytes), "");
  ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4);
  auto pixel = [&](int x, int y) { return bytes.substr(54 + (y * 3 + x) * 4, 3); };
  EXPECT_EQ(pixel(0, 0), "\x33\x22\x11");
  EXPECT_EQ(pixel(2, 0), std::string("\x00\x00\xFF", 3));
  EXPECT_EQ(pixel(1, 1), std::string("\xFF\x00\x00", 3));
}

TEST(WriteScreenshotFile, AFileThatCannotBeOpenedIsSkipped) {
  testing::ScratchFolder folder{L"screenshot-skip"};
  OffscreenCanvas canvas(2, 2);
  ASSERT_TRUE(canvas.ok());
  EXPECT_FALSE(WriteScreenshotFile(folder / L"missing\\shot.bmp", canvas));
  EXPECT_FALSE(WriteScreenshotFile(folder / L"none.bmp", OffscreenCanvas(0, 0)));  // no pixels, no file
  std::string bytes;
  EXPECT_FALSE(testing::ReadBytes(folder / L"none.bmp", bytes));
}

}  // namespace
}  // namespace lumvik::launcher
