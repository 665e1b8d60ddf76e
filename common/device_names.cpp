/*
 * Decides by the length of the stem whether a path segment names a Windows device. Three letters
 * are the fixed names, four or five are COM or LPT with a digit, and six or seven are the console
 * buffers when the set allows them. The wide form converts only the part before the first dot and
 * reuses the narrow rule.
 */
#include "common/device_names.h"

#include "common/text.h"

namespace lumvik {

bool IsReservedDeviceName(std::string_view segment, DeviceNames set) {
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  switch (stem.size()) {
    case 3:
      return EqualFoldAscii(stem, "CON") || EqualFoldAscii(stem, "PRN") ||
             EqualFoldAscii(stem, "AUX") || EqualFoldAscii(stem, "NUL");
    case 4:  // COM or LPT and a digit
    case 5:  // COM or LPT and a superscript digit (two bytes of UTF-8)
      if (!EqualFoldAscii(stem.substr(0, 3), "COM") && !EqualFoldAscii(stem.substr(0, 3), "LPT"))
        return false;
      // Any digit counts, so COM0 and LPT0 are devices as well.
      if (stem.size() == 4) return stem[3] >= '0' && stem[3] <= '9';
      return stem.substr(3) == "\xC2\xB9" || stem.substr(3) == "\xC2\xB2" ||
             stem.substr(3) == "\xC2\xB3";
    case 6:
      return set == DeviceNames::kDevicesAndConsoleBuffers && EqualFoldAscii(stem, "CONIN$");
    case 7:
      return set == DeviceNames::kDevicesAndConsoleBuffers && EqualFoldAscii(stem, "CONOUT$");
    default:
      return false;
  }
}

bool IsReservedDeviceName(std::wstring_view segment, DeviceNames set) {
  return IsReservedDeviceName(WideToUtf8(segment.substr(0, segment.find(L'.'))), set);
}

}  // namespace lumvik
