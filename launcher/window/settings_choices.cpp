/*
 * Maps the client's VideoSettings and AudioSettings to the settings page's rows and labels and
 * back, without touching any window. The resolution list is the five fixed sizes plus the current
 * size as row 5. ResolutionIndex finds a fixed row for a size, and ApplyResolutionSelection writes
 * a fixed row back; any other selection keeps the size. The remaining helpers give switch labels,
 * compare client values, test folder text and compute the volume-label band.
 */
#include "launcher/window/settings_choices.h"

#include "launcher/core/text_helpers.h"

namespace lumvik::launcher {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Rounds half up for non-negative products: 30 at 1.5 gives 45, and 484 at 1.25 gives 605.
int Scaled(int logical, float dpiScale) { return static_cast<int>(logical * dpiScale + 0.5f); }

}  // namespace

std::wstring ResolutionText(std::int32_t width, std::int32_t height) {
  return std::to_wstring(width) + L" \u00D7 " + std::to_wstring(height);
}

std::vector<std::wstring> ResolutionTexts(const VideoSettings& video) {
  std::vector<std::wstring> texts;
  for (const ResolutionChoice& choice : kFixedResolutions) texts.push_back(ResolutionText(choice.width, choice.height));
  // Always appended, even when it equals a fixed size, so the list always has six rows and row 5
  // always exists.
  texts.push_back(ResolutionText(video.renderWid, video.renderHei));
  return texts;
}

int ResolutionIndex(const VideoSettings& video) {
  // The first exact width-and-height match wins, so a fixed size turned round (1080 × 1920) is not
  // that size.
  for (std::size_t i = 0; i < kFixedResolutions.size(); ++i) {
    if (kFixedResolutions[i].width == video.renderWid && kFixedResolutions[i].height == video.renderHei) {
      return static_cast<int>(i);
    }
  }
  return kCurrentResolutionIndex;
}

void ApplyResolutionSelection(int index, VideoSettings& video) {
  // Row 5, -1 for no selection and anything beyond the fixed rows all leave the size unchanged.
  if (index < 0 || index >= static_cast<int>(kFixedResolutions.size())) return;
  video.renderWid = kFixedResolutions[static_cast<std::size_t>(index)].width;
  video.renderHei = kFixedResolutions[static_cast<std::size_t>(index)].height;
}

std::int32_t ScreenModeFromSelection(int index) {
  // The selection index itself is the screen mode; out-of-range selections give 0.
  return index >= 0 && index < static_cast<int>(kDisplayModeKeys.size()) ? index : 0;
}

std::wstring VsyncLabel(const std::wstring& text, bool on) { return on ? text + L"  \u2713" : text; }

std::wstring_view MusicToggleKey(bool on) { return on ? L"musicOn" : L"musicOff"; }
std::wstring_view SoundToggleKey(bool on) { return on ? L"soundOn" : L"soundOff"; }

bool SameClientValues(const VideoSettings& a, const AudioSettings& aAudio, const VideoSettings& b,
                      const AudioSettings& bAudio) {
  return a.renderWid == b.renderWid && a.renderHei == b.renderHei && a.screenMode == b.screenMode &&
         a.verticalSync == b.verticalSync && aAudio.enableMusic == bAudio.enableMusic &&
         aAudio.enableSound == bAudio.enableSound && aAudio.music == bAudio.music &&
         aAudio.sound == bAudio.sound && aAudio.envSound == bAudio.envSound;
}

bool IsAbsoluteFolderText(const std::wstring& text) {
  const std::wstring trimmed = Trim(text);
  // "C:\" passes this test; "D:Games" and "D:" fail it, because the third character must be a
  // separator.
  if (trimmed.size() >= 3 && IsDriveLetter(trimmed[0]) && trimmed[1] == L':' && IsSeparator(trimmed[2])) {
    return true;
  }
  // "\\server\share" or a device path: two separators and something behind them.
  return trimmed.size() > 2 && IsSeparator(trimmed[0]) && IsSeparator(trimmed[1]) && !IsSeparator(trimmed[2]);
}

RECT VolumeLabelBand(int clientWidth, float dpiScale) {
  // The whole of clientWidth − 30 is scaled, so clientWidth is in logical units. For width 1200 at
  // 1.5 the band is (45, 726) to (1755, 768).
  return RECT{Scaled(30, dpiScale), Scaled(484, dpiScale), Scaled(clientWidth - 30, dpiScale),
              Scaled(512, dpiScale)};
}

}  // namespace lumvik::launcher
