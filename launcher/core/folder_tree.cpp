/*
 * Makes a folder and any missing parents by recursion: it tries the folder itself first, climbs to
 * the parent only on ERROR_PATH_NOT_FOUND, and then tries the folder once more.
 */
#include "launcher/core/folder_tree.h"

#include "launcher/core/path_helpers.h"

namespace lumvik::launcher {

DWORD CreateFolderTree(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD code = GetLastError();
  // Something already at the path is success only if it is a directory. A file there returns
  // ERROR_ALREADY_EXISTS.
  if (code == ERROR_ALREADY_EXISTS) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return isFolder ? ERROR_SUCCESS : code;
  }
  if (code != ERROR_PATH_NOT_FOUND) return code;
  const std::wstring parent = ParentFolder(folder);
  // The recursion stops when there is no shorter parent left, and then returns the path-not-found
  // code.
  if (parent.empty() || parent.size() >= folder.size()) return code;
  if (DWORD up = CreateFolderTree(parent); up != ERROR_SUCCESS) return up;
  return CreateDirectoryW(folder.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace lumvik::launcher
