// The painter of every launcher button (main window and dialogs): owner-drawn, double-buffered,
// with the language flags drawn from shapes, and the window subclass that keeps each button
// painting itself through WM_PAINT, erase and print.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "launcher/window/gdiplus_session.h"

namespace lumvik::launcher {

inline constexpr UINT_PTR kOwnerButtonSubclassId = 1;

// flag 0 Brazil, 1 USA, 2 Spain, in (x, y, w, h) of the graphics' coordinates, framed.
void DrawLanguageFlag(Gdiplus::Graphics& graphics, int flag, float x, float y, float w, float h);

// Paints the record's button through an off-screen bitmap of its size, copied in one block;
// straight onto the record's context when the bitmap cannot be made. Nothing for an empty
// rectangle.
void DrawOwnerButton(const DRAWITEMSTRUCT& item);
// Paints the record's button directly onto its context (device pixels, no scale transform).
void PaintOwnerButton(const DRAWITEMSTRUCT& item);
// Builds the record from the button's own state (pushed, enabled, focus) and draws it on dc.
void PaintSubclassedButton(HWND button, HDC dc);

LRESULT CALLBACK OwnerDrawButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclassId, DWORD_PTR refData);
// Gives the button OwnerDrawButtonProc as subclass 1; false when the platform refuses.
bool AttachOwnerDrawButton(HWND button);

// Where button 3004 of the saved-accounts dialog gets the icon of the dialog's class choice:
// the dialog installs a source that reads its state from the dialog window's user data. Null
// (the default), or a null image, draws no icon. The image stays owned by the dialog.
using AccountClassIconSource = Gdiplus::Image* (*)(HWND dialog);
void SetAccountClassIconSource(AccountClassIconSource source);

}  // namespace lumvik::launcher
