// The launcher's main window of class "LumvikGRNativeWindow": its window procedure, which
// creates the child controls and timers, receives every click, the worker run's messages and
// the timers, and hands the work to the launcher core.
#pragma once

#include <windows.h>

#include <string>

namespace lumvik::launcher {

inline constexpr wchar_t kMainWindowClass[] = L"LumvikGRNativeWindow";
inline constexpr wchar_t kMainWindowTitle[] = L"Lumvik \u00B7 Gloam Reaches";

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The class with the module's icon 101 (large and small, shared), the arrow cursor, no
// background brush. False when the system refused it.
bool RegisterMainWindowClass(HINSTANCE instance);
// The main window at 1240 × 865 logical units at the layout's scale on the monitor it opens on
// (the DPI's own scale where the layout fits that monitor's work area), placed inside the work
// area, with a dark title bar. Not shown yet.
HWND CreateMainWindow(HINSTANCE instance);
// What the window leaves behind after its destruction: images and their streams, the font
// and the control brush.
void ReleaseMainWindowResources();

// The card under a click at client pixels (px, py), or -1: inside the card band, and only a
// card that is painted (the first three).
int CardIndexAt(int px, int py);
// The link a click at (px, py) opens: the card's link when it passes the news link rule (scheme
// "https://" in any letter case); else empty.
std::wstring CardLinkAt(int px, int py);

// WM_COMMAND: the control id and the notification code.
void HandleMainCommand(HWND hwnd, int id, int code);
// The main action of button 106, behind its gates.
void RunMainAction();
// One tick of TIMER_POLL.
void RunPollSequence();

}  // namespace lumvik::launcher
