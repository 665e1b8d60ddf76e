// The settings page's value mapping, free of any window: the resolution list and its
// selection, the display-mode list, the labels of the switch buttons, the comparison that
// decides whether a save writes the client's values, and the test a new installation folder
// must pass before it is prepared.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/client_settings.h"

namespace lumvik::launcher {

struct ResolutionChoice {
  std::int32_t width;
  std::int32_t height;
};

// Indexes 0..4 of the resolution list; index 5 is always the size in the client's file.
inline constexpr std::array<ResolutionChoice, 5> kFixedResolutions{
    {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};
inline constexpr int kCurrentResolutionIndex = 5;

// Text keys of the display-mode list, in screenMode order.
inline constexpr std::array<std::wstring_view, 4> kDisplayModeKeys{L"windowed", L"maximized", L"borderless",
                                                                   L"fullscreen"};

// Offered for a new installation when no game folder is chosen yet.
inline constexpr wchar_t kDefaultInstallFolder[] = L"C:\\LumvikGames";

// "1920 × 1080": width, a blank, U+00D7, a blank, height, in decimal.
std::wstring ResolutionText(std::int32_t width, std::int32_t height);
// The five fixed sizes, then the current one (listed even when it equals a fixed size).
std::vector<std::wstring> ResolutionTexts(const VideoSettings& video);
// The fixed size equal to the current one, else kCurrentResolutionIndex.
int ResolutionIndex(const VideoSettings& video);
// A selection of 0..4 sets that size; the current size's row, or none (-1), keeps the size.
void ApplyResolutionSelection(int index, VideoSettings& video);
// A selection of 0..3 is the mode; anything else (none included) is windowed.
std::int32_t ScreenModeFromSelection(int index);

// The vertical-sync button: its text, with "  ✓" behind it when on.
std::wstring VsyncLabel(const std::wstring& text, bool on);
std::wstring_view MusicToggleKey(bool on);
std::wstring_view SoundToggleKey(bool on);

// All nine client values equal, so a save need not write the client's file.
bool SameClientValues(const VideoSettings& a, const AudioSettings& aAudio, const VideoSettings& b,
                      const AudioSettings& bAudio);

// A drive letter, colon and separator, or a network or device path ("\\server\share",
// "\\?\..."), after trimming. "D:Games" (relative to drive D's current folder) and "\Games"
// (relative to the current drive) are not.
bool IsAbsoluteFolderText(const std::wstring& text);

// The band of the volume labels, (30, 484) to (W − 30, 512) in logical units, in device pixels.
RECT VolumeLabelBand(int clientWidth, float dpiScale);

}  // namespace lumvik::launcher
