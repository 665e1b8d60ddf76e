// The launcher's configuration file: the player's four choices in section "Launcher", read and
// rewritten by the launcher's INI engine, and the publisher's addresses in section "Update",
// read with the platform's private-profile reader and "publisher.ini" as the fallback. Every
// write replaces the file whole, as UTF-16LE with a byte-order mark, through the atomic path.
#pragma once

#include <string>
#include <string_view>

#include "launcher/core/launcher_settings.h"

namespace lumvik::launcher {

// Exactly "pt", "en" or "es".
bool IsValidLanguageCode(std::wstring_view code);

// Defaults first; a missing file or folder loads as the defaults. A value that is not allowed
// fails the load with "Configuração do launcher contém arquitetura ou idioma inválido." and is
// reset to its default (the others keep what was read), so that the record can be stored again.
// With read, *read tells whether the file was read and decoded (a missing file counts as read),
// whatever the values: only a read or decode failure leaves it false.
bool LoadLauncherSettings(const std::wstring& path, LauncherSettings& settings, std::wstring& error,
                          bool* read = nullptr);

// Rewrites the "Launcher" section (every other line stays), creating the folder when needed.
// A damaged file is never overwritten.
bool SaveLauncherSettings(const std::wstring& path, const LauncherSettings& settings, std::wstring& error);

// launcherSettings to launcherPaths.configPath; a failure is shown (ShowOperationError). The
// record in memory is never changed.
bool StoreLauncherSettings();

// An "Update" value: the configuration file's, else publisher.ini's (beside the launcher),
// else defaultValue; an address under the old default path on the update host comes back
// under the current one. Read afresh on every call.
std::wstring ReadConfigValue(const std::wstring& section, const std::wstring& key,
                             const std::wstring& defaultValue);

// The old-address rewrite alone: for "Update"/"CatalogUrl" and "Update"/"ManifestUrl",
// "https://<host>/lumvikgames/..." becomes "https://<host>/lumvikupdates/...".
std::wstring RewriteOldUpdateAddress(std::wstring_view section, std::wstring_view key,
                                     const std::wstring& value, std::wstring_view host);

// Stores "InstalledVersion" = version in section "Update" of launcherPaths.configPath, through
// the same atomic rewrite as a settings save (the run end of a successful worker run).
bool WriteInstalledVersion(const std::wstring& version, std::wstring& error);

}  // namespace lumvik::launcher
