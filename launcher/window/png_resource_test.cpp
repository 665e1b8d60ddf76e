// The images and the icon as the program carries them: decoded by the platform's GDI+ and
// icon loader from the resources linked into this test program, as into the launcher.
#include "launcher/window/png_resource.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <cwctype>

#include "launcher/resources/resource_ids.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher {
namespace {

HMODULE Self() { return GetModuleHandleW(nullptr); }

TEST(LoadPngResource, EveryImageDecodesAtItsSize) {
  ASSERT_TRUE(testing::GdiplusForTests());
  struct Case {
    int id;
    UINT width, height;
  };
  const Case cases[] = {
      {IDR_BANNER, 1680, 440},        {IDR_SMALL_LOGO, 128, 128},   {IDR_LARGE_LOGO, 720, 346},
      {IDR_CLASS_WARRIOR, 36, 36},    {IDR_CLASS_MAGE, 36, 36},     {IDR_CLASS_PRIEST, 36, 36},
      {IDR_CLASS_ASSASSIN, 36, 36},   {IDR_CLASS_BARD, 36, 36},     {IDR_CLASS_MARKSMAN, 36, 36},
      {IDR_CLASS_PROTECTOR, 36, 36},  {IDR_CLASS_REAPER, 36, 36},   {IDR_CLASS_MARTYR, 36, 36},
  };
  ImageStreams streams;
  size_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto image = LoadPngResource(Self(), c.id, streams);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), c.width);
    EXPECT_EQ(image->GetHeight(), c.height);
    EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(image->GetPixelFormat()));
    EXPECT_EQ(image->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(streams.size(), ++kept);  // each image keeps its own stream alive
  }
}

TEST(LoadPngResource, MissingOrUndecodableResourceGivesNoImageAndKeepsNoStream) {
  ASSERT_TRUE(testing::GdiplusForTests());
  ImageStreams streams;
  EXPECT_EQ(LoadPngResource(Self(), 9999, streams), nullptr);
  EXPECT_EQ(LoadPngResource(Self(), 9001, streams), nullptr);  // bytes that are no image
  EXPECT_EQ(LoadPngResource(Self(), IDI_LAUNCHER, streams), nullptr);  // an icon, not RCDATA
  EXPECT_EQ(streams.size(), 0u);
}

TEST(LoadPngResource, ImageStaysDrawableWhileItsStreamIsKept) {
  ASSERT_TRUE(testing::GdiplusForTests());
  ImageStreams streams;
  auto image = LoadPngResource(Self(), IDR_SMALL_LOGO, streams);
  ASSERT_NE(image, nullptr);
  OffscreenCanvas canvas(64, 64);
  ASSERT_TRUE(canvas.ok());
  {
    auto graphics = testing::GraphicsOn(canvas, 1.0f);
    graphics->Clear(Gdiplus::Color(testing::kBackgroundArgb));
    graphics->DrawImage(image.get(), 0, 0, 64, 64);
  }
  EXPECT_GT(canvas.CountOtherThan(16, 16, 32, 32, testing::kBackground), 900);
  image.reset();  // images go before their streams
  streams.ReleaseAll();
  EXPECT_EQ(streams.size(), 0u);
}

// The program icon: every size a shell asks for is in the group, and the loader gives each
// size as it is (not scaled from another).
TEST(ProgramIcon, HoldsEveryShellSize) {
  HRSRC group = FindResourceW(Self(), MAKEINTRESOURCEW(IDI_LAUNCHER), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(Self(), group)));
  ASSERT_NE(dir, nullptr);
  const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
  const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  ASSERT_EQ(count, std::size(sizes));
  for (int i = 0; i < count; ++i) {
    const BYTE* entry = dir + 6 + 14 * i;  // GRPICONDIRENTRY
    EXPECT_EQ(entry[0] == 0 ? 256 : entry[0], sizes[i]);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32);  // bits per pixel
  }
  for (int size : sizes) {
    SCOPED_TRACE(size);
    auto icon = static_cast<HICON>(
        LoadImageW(Self(), MAKEINTRESOURCEW(IDI_LAUNCHER), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(ProgramManifest, AsksForCommonControls6PerMonitorDpiAndLongPaths) {
  HRSRC found = FindResourceW(Self(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  const std::string_view xml(static_cast<const char*>(LockResource(LoadResource(Self(), found))),
                             SizeofResource(Self(), found));
  for (std::string_view wanted :
       {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "PerMonitorV2",
        "level=\"asInvoker\"", "<longPathAware", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
    EXPECT_NE(xml.find(wanted), std::string_view::npos) << wanted;
  }
  // The launcher reads 8-bit configuration text in the system's ANSI code page, so the
  // process keeps that code page (no UTF-8 override).
  EXPECT_EQ(xml.find("activeCodePage"), std::string_view::npos);
  // The loader honoured it: the common controls this process gets are the side-by-side
  // version 6 assembly, not the system folder's version 5.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring lower(path);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(lower.find(L"common-controls"), std::wstring::npos) << lower;
  EXPECT_NE(lower.find(L"_6."), std::wstring::npos) << lower;
}

}  // namespace
}  // namespace lumvik::launcher
