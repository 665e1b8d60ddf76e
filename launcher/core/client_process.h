// Is a game client of this installation running? A process counts when its executable name is
// a client name and its image lies anywhere below the installation root.
#pragma once

#include <string>

namespace lumvik::launcher {

// The folder part of an image path, split at its last "\" or "/"; a file directly on a drive
// keeps the drive root's backslash ("C:\").
std::wstring ImageFolder(const std::wstring& imagePath);
// The image (letter case ignored) lies below the root, compared on whole path components: it
// starts with the root and has a separator right after the root's last component, so a sibling
// folder whose name merely begins with the root's does not count, and a root that ends in a
// backslash (a drive root) still holds what lies below it.
bool ImageBelowRoot(const std::wstring& root, const std::wstring& imagePath);

// True when a client of this root runs; false with an empty error when none does; false with a
// filled error when the check itself failed (callers then refuse with that text).
bool IsClientRunning(const std::wstring& root, std::wstring& error);

}  // namespace lumvik::launcher
