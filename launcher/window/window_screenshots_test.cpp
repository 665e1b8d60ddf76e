// Screenshots of the real main window (its painting and every visible control) on each page, at
// 100 % and 150 %, saved as PNG in "artefacts" beside the test's working folder for people to
// look at. Each must be drawn: not blank, with the logo and banner regions unlike the
// background.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/launcher_settings.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_paint.h"
#include "launcher/window/paint_palette.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/testing/real_main_window.h"
#include "launcher/window/testing/scratch_file.h"

namespace lumvik::launcher {
namespace {

constexpr char kContentFixture[] =
    "[news1]\n"
    "title = Temporada das Marés Sombrias\n"
    "summary = Novas masmorras, três chefes e recompensas de temporada até março.\n"
    "date = 12 DEZ 2026\n"
    "url = https://example.org/news/1\n"
    "[news2]\n"
    "title = Manutenção programada\n"
    "summary = Os servidores ficam fora do ar na quinta-feira, das 6h às 9h.\n"
    "date = 10 DEZ 2026\n"
    "[news3]\n"
    "title = Evento: Noite das Lanternas\n"
    "summary = Acenda as lanternas do porto e ganhe o título \"Guardião da Luz\".\n"
    "date = 05 DEZ 2026\n"
    "[news4]\n"
    "title = Quarta notícia que não aparece\n"
    "date = 01 DEZ 2026\n";

// The client area as the player sees it: the window's own painting, then each visible child
// (bottom of the z-order first) printed at its place and clipped to it.
std::unique_ptr<OffscreenCanvas> Capture(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  auto canvas = std::make_unique<OffscreenCanvas>(client.right, client.bottom);
  HDC dc = canvas->hdc();
  PaintMainWindow(hwnd, dc);
  HWND top = GetWindow(hwnd, GW_CHILD);
  for (HWND child = top ? GetWindow(top, GW_HWNDLAST) : nullptr; child;
       child = GetWindow(child, GW_HWNDPREV)) {
    if (!(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT frame{};
    GetWindowRect(child, &frame);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&frame), 2);
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    ScreenToClient(hwnd, &origin);
    HRGN clip = CreateRectRgnIndirect(&frame);
    SelectClipRgn(dc, clip);
    SetViewportOrgEx(dc, frame.left, frame.top, nullptr);
    SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT);
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  return canvas;
}

struct Page {
  const char* name;
  void (*enter)(HWND);
  bool banner;      // the home banner is on this page
  bool largeLogo;   // the large logo is on this page
};

void Click(HWND hwnd, int id) {
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
}

const Page kPages[] = {
    {"home-guides", [](HWND hwnd) { Click(hwnd, 100); }, true, true},
    {"home-news", [](HWND hwnd) { Click(hwnd, 101); }, true, true},
    {"settings", [](HWND hwnd) { Click(hwnd, 102); }, false, false},
    {"install-destination", [](HWND) { EnterInstallDestinationMode(); }, false, true},
    {"run-in-progress",
     [](HWND hwnd) {
       Click(hwnd, 100);
       workerRun.running = true;
       workerRun.phaseFraction = 0.62;
       workerRun.overallFraction = 0.418;
       workerRun.phaseText = L"Baixando arquivos · 62%";
       workerRun.detailText = L"3.4 MiB/s · 212.6 MiB";
       workerRun.itemText = L"data/realm.data";
       LayoutControls();
     },
     true, true},
};

class WindowScreenshots : public ::testing::TestWithParam<float> {};

TEST_P(WindowScreenshots, EveryPageIsDrawnAndSaved) {
  ASSERT_TRUE(testing::GdiplusForTests());
  const testing::ScratchFile content(L"screenshot-content", kContentFixture);
  launcherPaths.contentIniPath = content.path();
  launcherSettings = {};
  launcherSettings.root = L"C:\\Jogos\\Gloam Reaches";
  testing::RealMainWindow window;
  HWND hwnd = window.hwnd();
  ASSERT_NE(hwnd, nullptr);
  const float s = GetParam();
  // 1200 x 810 logical client units; at 150 % through the DPI change the window gets.
  RECT frame{0, 0, static_cast<LONG>(1200 * s + 0.5f), static_cast<LONG>(810 * s + 0.5f)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(96 * s));
  OffsetRect(&frame, -frame.left, -frame.top);
  if (s == 1.0f) {
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right, frame.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    const UINT dpi = static_cast<UINT>(96 * s);
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
  }
  ASSERT_EQ(mainWindow.dpiScale, s);
  CreateDirectoryW(L"artefacts", nullptr);

  for (const Page& page : kPages) {
    SCOPED_TRACE(page.name);
    page.enter(hwnd);
    const auto shot = Capture(hwnd);
    ASSERT_TRUE(shot->ok());
    const int w = shot->width(), h = shot->height();
    auto share = [&](float x, float y, float rw, float rh, uint32_t rgb) {
      const int dw = static_cast<int>(rw * s), dh = static_cast<int>(rh * s);
      return shot->CountOtherThan(static_cast<int>(x * s), static_cast<int>(y * s), dw, dh, rgb) /
             static_cast<double>(dw * dh);
    };
    EXPECT_GT(share(0, 0, w / s, h / s, testing::kBackground), 0.3) << "blank";
    EXPECT_GT(share(24, 18, 36, 36, palette::kHeaderBand & 0xFFFFFF), 0.3) << "header logo";
    EXPECT_GT(share(38, 90, 48, 48, palette::kGameCard & 0xFFFFFF), 0.3) << "card logo";
    if (page.banner) {
      // Left of the status column and below the large logo: the banner alone.
      EXPECT_GT(share(520, 175, 290, 200, testing::kBackground), 0.9) << "banner";
    }
    if (page.largeLogo) {
      const bool home = page.banner;
      const float x = home ? 52 : 36, y = home ? 182 : 465, lw = home ? 450 : 360,
                  lh = home ? 216 : 190;
      EXPECT_GT(share(x, y, lw, lh, testing::kBackground), 0.2) << "large logo";
    }
    const std::wstring name = L"artefacts\\window-" +
                              std::wstring(page.name, page.name + strlen(page.name)) + L"-" +
                              std::to_wstring(static_cast<int>(s * 100)) + L".png";
    ASSERT_TRUE(shot->SavePng(name));
    wchar_t full[MAX_PATH];
    GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
    std::wprintf(L"screenshot saved: %ls\n", full);
  }
  workerRun.running = false;
}

// The window on the screen paints through WM_PAINT with its clip; what reaches the screen must be
// what the off-screen render gives, also after a repaint of only the status areas.
TEST(WindowOnScreen, PaintsWhatTheOffscreenRenderGives) {
  ASSERT_TRUE(testing::GdiplusForTests());
  launcherSettings = {};
  testing::RealMainWindow window;
  HWND hwnd = window.hwnd();
  ASSERT_NE(hwnd, nullptr);
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 1240, 865, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  UpdateWindow(hwnd);
  auto screen = [&](const RECT& r) {
    auto canvas = std::make_unique<OffscreenCanvas>(r.right - r.left, r.bottom - r.top);
    HDC dc = GetDC(hwnd);
    BitBlt(canvas->hdc(), 0, 0, r.right - r.left, r.bottom - r.top, dc, r.left, r.top, SRCCOPY);
    ReleaseDC(hwnd, dc);
    return canvas;
  };
  RECT client{};
  GetClientRect(hwnd, &client);
  // Regions without child controls: the logo and title, the banner with the large logo, and the
  // status column below the main action (inside the status areas).
  const LONG W = client.right;
  const RECT areas[] = {
      {0, 0, 200, 70}, {24, 82, 700, 148}, {24, 170, 820, 470}, {W - 348, 366, W - 70, 468}};
  OffscreenCanvas render(client.right, client.bottom);
  PaintMainWindow(hwnd, render.hdc());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first paint" : "status areas repainted");
    for (const RECT& area : areas) {
      const auto shot = screen(area);
      // The screen's format rounds blends a little differently; text edges may differ more.
      int unlike = 0;
      for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
          const uint32_t a = shot->Pixel(x - area.left, y - area.top), b = render.Pixel(x, y);
          int worst = 0;
          for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
          unlike += worst > 24;
        }
      const int all = (area.right - area.left) * (area.bottom - area.top);
      EXPECT_LT(unlike, all / 33) << area.left << "," << area.top;
    }
    InvalidateStatusAreas();
    UpdateWindow(hwnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowScreenshots, ::testing::Values(1.0f, 1.5f),
                         [](const auto& info) { return info.param == 1.0f ? "At100" : "At150"; });

}  // namespace
}  // namespace lumvik::launcher
