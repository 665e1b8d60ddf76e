// The saved-accounts dialog ("LumvikAccountsDialog"): the player's saved logins, kept in the
// protected accounts file, and in play mode the choice to start the game with one of them. It
// never shows a stored password and saves the whole list after every change.
#pragma once

#include <windows.h>

#include <string>

#include "launcher/window/accounts_dialog_model.h"
#include "launcher/window/gdiplus_session.h"

namespace lumvik::launcher {

// Loads the list and runs the dialog over the disabled main window. With kAccountChoicePlayWith
// chosen holds a copy of the chosen account (the caller passes it to LaunchGame and lets it go,
// which zeroes its password). In play mode an empty list gives kAccountChoicePlayWithout at
// once, without a window.
AccountChoice OpenAccountsDialog(bool playMode, SavedAccount& chosen);

LRESULT CALLBACK AccountsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Fills the list box from state.accounts and selects index (-1: nothing).
void FillAccountList(HWND dialog, AccountsDialogState& state, int index);
// Puts the account at index (or nothing) into the edits; the password edit is always emptied.
void ShowSelectedAccount(HWND dialog, AccountsDialogState& state, int index);
std::wstring ReadDialogText(HWND dialog, int id);
// A warning box over the dialog, captioned "Contas salvas" in the interface language.
void ShowAccountsWarning(HWND dialog, const std::wstring& text);
// Creates one child at a layout rectangle (scaled by the main window's DPI) with the interface
// font; buttons get the owner-drawn button subclass.
HWND CreateDialogControl(HWND dialog, const wchar_t* className, int id, DWORD style, float x, float y, float w,
                         float h, const std::wstring& text);

void PaintAccountsDialog(HWND dialog, HDC dc);
// A list item or a class-menu item.
void DrawAccountItem(const DRAWITEMSTRUCT& item, const AccountsDialogState& state);

// The icon of a class index, loaded on first use into classIconCache; the small logo where a
// class has no icon or its image cannot be decoded (that load is tried again next time).
Gdiplus::Image* AccountClassIcon(int classIndex);
// Frees the cached icons; called at exit before GDI+ shuts down.
void ReleaseClassIconCache();

}  // namespace lumvik::launcher
