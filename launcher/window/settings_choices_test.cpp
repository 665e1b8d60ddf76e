/*
 * Table-driven tests of the settings mappings. Each case pairs an input with its expected row,
 * mode, label or verdict, and the loops report the failing input beside each mismatch. The tests
 * need no window: they call the free functions only.
 */
#include "launcher/window/settings_choices.h"

#include <gtest/gtest.h>

namespace lumvik::launcher {
namespace {

// Only the size is set; every other video field keeps its default.
VideoSettings Sized(std::int32_t width, std::int32_t height) {
  VideoSettings video;
  video.renderWid = width;
  video.renderHei = height;
  return video;
}

// Each case gives a current size, the row it must select and the text expected in row 5.
TEST(SettingsChoices, ResolutionListAndSelection) {
  struct Case {
    std::int32_t width, height;
    int index;
    const wchar_t* last;
  } cases[] = {
      {1920, 1080, 2, L"1920 \u00D7 1080"},
      {1366, 768, 5, L"1366 \u00D7 768"},
      {1280, 720, 0, L"1280 \u00D7 720"},    // listed again although it is the first
      {3840, 2160, 4, L"3840 \u00D7 2160"},
      {1080, 1920, 5, L"1080 \u00D7 1920"},  // a fixed size turned round is not that size
      {-5, 0, 5, L"-5 \u00D7 0"},            // values read are shown as they are
  };
  for (const Case& c : cases) {
    const VideoSettings video = Sized(c.width, c.height);
    const std::vector<std::wstring> texts = ResolutionTexts(video);
    // Six rows in every case, including when the current size repeats a fixed one.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], L"1280 \u00D7 720");
    EXPECT_EQ(texts[1], L"1600 \u00D7 900");
    EXPECT_EQ(texts[2], L"1920 \u00D7 1080");
    EXPECT_EQ(texts[3], L"2560 \u00D7 1440");
    EXPECT_EQ(texts[4], L"3840 \u00D7 2160");
    EXPECT_EQ(texts[5], c.last);
    EXPECT_EQ(ResolutionIndex(video), c.index) << c.width << "x" << c.height;
  }
}

TEST(SettingsChoices, SelectionsOnSave) {
  VideoSettings video = Sized(1366, 768);
  // 5, -1 and 6 all lie outside rows 0..4, so 1366 × 768 must survive each of them. Row 3 then
  // sets 2560 × 1440.
  for (int keeps : {5, -1, 6}) {
    ApplyResolutionSelection(keeps, video);
    EXPECT_EQ(video.renderWid, 1366) << keeps;
    EXPECT_EQ(video.renderHei, 768) << keeps;
  }
  ApplyResolutionSelection(3, video);
  EXPECT_EQ(video.renderWid, 2560);
  EXPECT_EQ(video.renderHei, 1440);

  // Pairs of selection and expected mode. -1 (no selection) and 4 (past the four modes) both fall
  // back to 0.
  const std::pair<int, std::int32_t> modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, 0}, {4, 0}};
  for (auto [selection, mode] : modes) EXPECT_EQ(ScreenModeFromSelection(selection), mode) << selection;
}

TEST(SettingsChoices, SwitchLabels) {
  EXPECT_EQ(VsyncLabel(L"Vertical sync", true), L"Vertical sync  \u2713");
  EXPECT_EQ(VsyncLabel(L"Vertical sync", false), L"Vertical sync");
  EXPECT_EQ(MusicToggleKey(true), L"musicOn");
  EXPECT_EQ(MusicToggleKey(false), L"musicOff");
  EXPECT_EQ(SoundToggleKey(true), L"soundOn");
  EXPECT_EQ(SoundToggleKey(false), L"soundOff");
}

// Each of the nine values alone makes a difference; nothing else is compared.
TEST(SettingsChoices, EveryClientValueCounts) {
  // Defaults must compare equal to themselves. Each edit's value has to differ from the default
  // for its case to test anything.
  const VideoSettings video;
  const AudioSettings audio;
  EXPECT_TRUE(SameClientValues(video, audio, video, audio));
  using Edit = void (*)(VideoSettings&, AudioSettings&);
  const Edit edits[] = {
      [](VideoSettings& v, AudioSettings&) { v.renderWid = 1920; },
      [](VideoSettings& v, AudioSettings&) { v.renderHei = 1080; },
      [](VideoSettings& v, AudioSettings&) { v.screenMode = 3; },
      [](VideoSettings& v, AudioSettings&) { v.verticalSync = true; },
      [](VideoSettings&, AudioSettings& a) { a.music = 0; },
      [](VideoSettings&, AudioSettings& a) { a.sound = 100; },
      [](VideoSettings&, AudioSettings& a) { a.envSound = 49; },
      [](VideoSettings&, AudioSettings& a) { a.enableMusic = false; },
      [](VideoSettings&, AudioSettings& a) { a.enableSound = false; },
  };
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    VideoSettings v;
    AudioSettings a;
    // Each edit starts from a fresh default pair, so exactly one value differs in each comparison.
    edits[i](v, a);
    EXPECT_FALSE(SameClientValues(video, audio, v, a)) << "edit " << i;
    // Both argument orders are checked, so the comparison must be symmetric for every value.
    EXPECT_FALSE(SameClientValues(v, a, video, audio)) << "edit " << i;
  }
}

TEST(SettingsChoices, AbsoluteFolderTexts) {
  // Pairs of folder text and whether it must count as absolute. They cover forward slashes,
  // surrounding blanks, a bare root, network and device paths, drive-relative and root-relative
  // forms, a digit in place of a drive letter, and empty text.
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"E:\\LumvikGames", true},
      {L"c:/Games", true},
      {L"  C:\\Games  ", true},
      {L"C:\\", true},  // absolute; the preparation refuses a bare drive root itself
      {L"\\\\server\\share\\Games", true},
      {L"\\\\?\\C:\\Games", true},
      {L"D:Games", false},
      {L"D:", false},
      {L"\\Games", false},
      {L"\\\\\\Games", false},
      {L"Games", false},
      {L"1:\\Games", false},
      {L"", false},
  };
  for (auto [text, absolute] : cases) EXPECT_EQ(IsAbsoluteFolderText(text), absolute) << text;
}

}  // namespace
}  // namespace lumvik::launcher
