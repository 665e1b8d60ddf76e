// The game client's own settings file, "RoleSettings\SystemSettings.ini" below the root: the
// display, sound and language values the settings page shows and saves. A save changes only
// the values it writes, keeps the file's encoding and every other byte, and refuses while the
// installation is busy, while a client runs, and when the game changed the file meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/core/ini_document.h"

namespace lumvik::launcher {

struct VideoSettings {
  std::int32_t renderWid = 1280;
  std::int32_t renderHei = 720;
  std::int32_t screenMode = 0;  // 0 windowed, 1 maximized, 2 borderless, 3 fullscreen
  bool verticalSync = false;
};

struct AudioSettings {
  std::int32_t music = 50;
  std::int32_t sound = 50;
  std::int32_t envSound = 50;
  bool enableMusic = true;
  bool enableSound = true;
};

// Signed 32-bit decimal: optional leading blanks and sign, then digits, nothing else.
bool ParseSettingsInteger(std::wstring_view text, std::int32_t& value);

// The reads fill the defaults first, then every value read before a failing key.
bool ReadVideoSettings(const std::wstring& folder, VideoSettings& video, std::wstring& error);
bool ReadAudioSettings(const std::wstring& folder, AudioSettings& audio, std::wstring& error);
bool ReadClientLanguage(const std::wstring& folder, std::wstring& language, std::wstring& error);

// audio may be null: then only the display values are written.
bool SaveGameSettings(const std::wstring& folder, const VideoSettings& video, const AudioSettings* audio,
                      std::wstring& error);
bool SaveClientLanguage(const std::wstring& folder, const std::wstring& language, std::wstring& error);

// The decoded file and the exact bytes read (empty when it did not exist).
bool LoadSystemSettings(const std::wstring& root, IniDocument& document, std::string& loaded, std::wstring& error);
// Writes the document in its own encoding only when the file still holds the loaded bytes,
// keeping the previous file as a backup beside it.
bool WriteSystemSettings(const std::wstring& root, const IniDocument& document, const std::string& loaded,
                         std::wstring& error);

}  // namespace lumvik::launcher
