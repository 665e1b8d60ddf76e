// The main window's whole client area, painted in one double-buffered pass (WM_PAINT): header,
// game card, the home or settings page's body and the footer, all in logical units under a
// scale transform. The texts and boxes that depend on state are exposed for the tests.
#pragma once

#include <windows.h>

#include <string>

#include "launcher/window/gdiplus_session.h"
#include "launcher/window/image_fit.h"

namespace lumvik::launcher {

// Into dc (the window's paint context): drawn off-screen, clipped to dc's clip box, then copied
// over the whole client rectangle.
void PaintMainWindow(HWND window, HDC dc);

// The parts, in painting order, on a graphics object already scaled to logical units.
void PaintHeaderAndGameCard(Gdiplus::Graphics& g);
void PaintHomeBody(Gdiplus::Graphics& g);
void PaintSettingsBody(Gdiplus::Graphics& g);
void PaintFooter(Gdiplus::Graphics& g);

// The home page's status line: a self-updater download's text, else the run's phase, else the
// last check's result (with the available version), else ready or missing client.
std::wstring HomeStatusText();
// The status line shows in the highlight colour while a run goes or an update is available.
bool HomeStatusHighlighted();
// Footer lines: the self-updater's text during a download or the hand-off, else the run's
// overall percentage (whole percents, never rounded up), else the window's status text; the
// second is the run's item, else the launcher's name and version.
std::wstring FooterStatusText();
std::wstring FooterDetailText();

// A run's or download's fraction as drawn: 0..1, and 0 for anything that is not a number.
double UnitFraction(double value);

// The part of an image of iw x ih that covers the banner box of a client w logical units
// wide, in image pixels: centred across, 36 % down.
FloatRect BannerSourceRect(float iw, float ih, float clientWidth);
// The large logo's box on the home page: its width is capped at 450 units.
FloatRect HomeLogoBox(float clientWidth);
// Left edge and width of home card i (0..2).
float CardWidth(float clientWidth);
float CardLeft(int index, float clientWidth);

}  // namespace lumvik::launcher
