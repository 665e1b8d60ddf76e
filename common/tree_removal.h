// The one home of the link-checked removal of a tree: every entry below the root is checked
// before anything is removed, so a tree that holds a link anywhere is refused with nothing
// removed; then files go before their folders, and a reparse folder (one let through by the
// check, or one that appeared since) is removed as the entry it is, never followed.
//
// Under Wine every open costs in proportion to the depth of its path, and listing a folder in
// proportion to the square of its depth. So both passes move a folder found two levels below
// the root up into the root under a name of its own before they open it: nothing is opened
// deeper than that, and a chain of n folders costs n short steps. A folder that cannot be moved
// is handled where it is. When the check refuses an entry, every folder it moved is put back
// (last first) and the tree is as it was found.
//
// Which entries pass, the words of a failure and the file operations where a program routes
// them through its test seams are each program's own: a step left empty is the plain Win32
// call. The levels above the root are the caller's to check.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "common/error.h"
#include "common/fileinfo.h"

namespace lumvik {

struct TreeRemovalSteps {
  // One entry, as the listing of its folder describes it (the root: as the caller's link-status
  // query did). Plain: every symbolic link, junction and other reparse point is refused.
  std::function<Error(std::string_view path, const FileInfo& info)> check;
  // Listing a folder failed with a system error, at its start (opening) or on the way. Plain:
  // Error::System(code, "open" or "readdir", folder).
  std::function<Error(std::string_view folder, DWORD code, bool opening)> listFailed;
  // A folder moved up into the root; the move fails when the target exists and returns once it
  // is on disk. Plain: MoveFileExW with MOVEFILE_WRITE_THROUGH.
  std::function<Error(std::string_view from, std::string_view to)> move;
  // Plain: DeleteFileW; a file already gone is success.
  std::function<Error(std::string_view file)> removeFile;
  // Plain: RemoveDirectoryW; a folder already gone is success.
  std::function<Error(std::string_view folder)> removeFolder;
};

// What a failed removal of one entry does to the rest of the removal.
enum class RemovalFailures {
  kStop,       // the removal stops there with that failure
  kGoOn,       // every other entry is still tried; the first failure is returned
};

// Removes the tree at root (absolute and cleaned), which the caller found to exist as rootInfo
// describes it (a link-status query). A root that is no folder is removed as one file.
Error RemoveCheckedTree(std::string_view root, const FileInfo& rootInfo, RemovalFailures failures,
                        const TreeRemovalSteps& steps = {});

}  // namespace lumvik
