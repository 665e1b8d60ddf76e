// The settings page of the main window: the game folder, the client's display and sound
// values and the game language, saved into the client's settings file and the launcher
// configuration; in install-destination mode it asks for a new installation's folder and
// starts the installation. Also the home page's architecture and game-folder buttons.
// UI thread only; the page's edits live in mainWindow until saved.
#pragma once

#include <string>

namespace lumvik::launcher {

void OpenSettingsPage();
void EnterInstallDestinationMode();
// Fills the page with the folder's client values (the defaults where it holds none).
void LoadSettingsPage(const std::wstring& folder);
// The folder picker of the home page's game-folder button and of the page's browse button.
void BrowseGameFolder();

// The page's commands (open folder, vertical sync, save or install, cancel, architecture, game
// language, music and sound switches); false for an id that is not one of them.
bool HandleSettingsCommand(int id);
// WM_HSCROLL of the volume trackbars.
void HandleVolumeScroll();

}  // namespace lumvik::launcher
