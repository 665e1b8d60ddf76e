// The one home of the reserved device-name rule: names that Windows opens as a device in any
// folder, with or without an extension. Every program that builds a path from outside input
// (release paths, package entries, command lines) asks this predicate.
#pragma once

#include <string_view>

namespace lumvik {

// CON, PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9 (also with the superscript digits ¹ ² ³) are
// always devices; the console buffers CONIN$ and CONOUT$ are refused where a caller's rules
// name them too.
enum class DeviceNames { kDevices, kDevicesAndConsoleBuffers };

// Whether one path segment (UTF-8) names a device. The stem is the segment up to its first
// dot, trimmed of trailing blanks and dots ("CON .txt" is the console), compared ignoring ASCII
// letter case.
bool IsReservedDeviceName(std::string_view segment, DeviceNames set);
bool IsReservedDeviceName(std::wstring_view segment, DeviceNames set);

}  // namespace lumvik
