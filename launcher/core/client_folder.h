// Client folder checks: the canonical installation root, the link guard, client completeness,
// the install lock, the interrupted-update test and the preparation of a new installation
// folder. Each fills the error text (emptied first) with a complete message when it fails.
#pragma once

#include <string>

#include "common/handles.h"
#include "launcher/core/launcher_settings.h"

namespace lumvik::launcher {

// The final path of the chosen folder without a trailing backslash; a folder named "update"
// (any letter case) stands for its parent. Empty when the folder cannot be opened.
std::wstring CanonicalClientRoot(const std::wstring& folder);
// The final path of an installation destination. Unlike CanonicalClientRoot a folder named
// "update" stays itself: the player asked to install into exactly that folder.
std::wstring InstallDestinationRoot(const std::wstring& folder);

// False when a component of relative (split at backslashes) below root is a link, or cannot
// be examined; missing components pass.
bool CheckNoLinks(const std::wstring& root, const std::wstring& relative, std::wstring& error);
// True when the folder holds a complete client; canonicalRoot is filled in every case.
bool ValidateClientFolder(const std::wstring& folder, std::wstring& canonicalRoot, std::wstring& error);
// A complete client whose executable is an image of the settings' architecture.
bool ValidateInstallation(const LauncherSettings& settings, std::wstring& error);

// Opens "<root>\.lumvik-launcher.lock" unshared; the open handle is the lock (close it to
// release). Busy is refused at once, never retried.
bool AcquireInstallLock(const std::wstring& root, UniqueFile& lock, std::wstring& error);
// False while the game update journal exists (whatever it holds) or cannot be examined.
bool CheckNoPendingGameUpdate(const std::wstring& root, std::wstring& error);

// Creates the folder (and its parents) and proves it writable. On success root is the
// installation root to store: InstallDestinationRoot of the folder, which the write test used.
bool PrepareInstallDestination(const std::wstring& folder, std::wstring& root, std::wstring& error);

// The system's folder picker over owner; the canonical root of the picked folder, or empty
// when cancelled or unusable.
std::wstring BrowseForClientFolder(void* owner, const std::wstring& initialFolder);

}  // namespace lumvik::launcher
