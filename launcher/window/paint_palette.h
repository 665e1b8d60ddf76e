// The launcher's drawing colours (32-bit ARGB, alpha first), shared by the main window's
// painting and the owner-drawn buttons of the window and its dialogs.
#pragma once

#include <cstdint>

namespace lumvik::launcher::palette {

// The alpha byte leads each value, so every colour in this group is fully opaque (FF).
inline constexpr uint32_t kPrimaryText = 0xFFEBEEF3;
inline constexpr uint32_t kSecondaryText = 0xFF9AA4B4;
inline constexpr uint32_t kAccent = 0xFF0097F2;

inline constexpr uint32_t kWindowBackground = 0xFF14171D;
inline constexpr uint32_t kHeaderBand = 0xFF11141A;
inline constexpr uint32_t kGameCard = 0xFF1D222B;
// kBannerOverlay and kStatusPanel have alpha bytes below FF (69 and 7D), so they tint whatever was
// painted beneath them instead of covering it.
inline constexpr uint32_t kBannerOverlay = 0x69050B18;
inline constexpr uint32_t kStatusPanel = 0x7D101621;
inline constexpr uint32_t kStatusBusy = 0xFF6BCCFC;
inline constexpr uint32_t kBarTrack = 0xFF253140;
inline constexpr uint32_t kCard = 0xFF1D232E;
inline constexpr uint32_t kCardStrip = 0xFF3B4F64;
inline constexpr uint32_t kCardTag = 0xFF77BDE9;
inline constexpr uint32_t kEmptyNewsPanel = 0xFF1C212A;
inline constexpr uint32_t kDownloadTrack = 0xFF262E3A;
inline constexpr uint32_t kFooterBand = 0xFF10141B;
inline constexpr uint32_t kFooterSecondLine = 0xFF6B788A;

// Button faces and text by button state. kButtonFace has the same value as kDownloadTrack, but
// they are separate constants, so changing one leaves the other as it is.
inline constexpr uint32_t kButtonFace = 0xFF262E3A;
inline constexpr uint32_t kSelectedFace = 0xFF1A415B;
inline constexpr uint32_t kDisabledFace = 0xFF272C35;
inline constexpr uint32_t kPressedFace = 0xFF205984;
inline constexpr uint32_t kDisabledText = 0xFF6B7687;
inline constexpr uint32_t kFocusFrame = 0xFF94D0F7;
// The only translucent button colour: its alpha byte is 64, so the border blends with what lies
// under it.
inline constexpr uint32_t kFlagBorder = 0x64A0AAB9;

}  // namespace lumvik::launcher::palette
