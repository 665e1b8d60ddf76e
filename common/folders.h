// The one home of recursive folder creation. The levels that exist are found by a few queries
// of whole paths; each missing level is then made, top-down. Plain, a level is made by its own
// name relative to an open handle of its parent, and a level below one this call made is
// created without a look first. Wine resolves every name it opens through the full path, so a
// long missing tail below a folder this call made is built bottom-up in scratch folders
// (".lumvik-mkdir-*") beside it and renamed into place at once: nothing deep is opened, and a
// deep chain costs in proportion to its depth.
//
// A program that routes its folder creation through its test seams gives its own create call
// instead: each missing level is then made by that call, by its whole path, one at a time, so
// the seam sees every folder that is made. Link checks are the callers' (before and after, with
// their own policy and messages).
#pragma once

#include <functional>
#include <string_view>

#include "common/error.h"

namespace lumvik {

// What stands at a path, as far as folder creation cares.
enum class FolderLevel { kMissing, kFolder, kOther };

struct FolderSteps {
  // Asked with the path of each missing folder just before it is made; an error stops there.
  std::function<Error(std::string_view path)> beforeCreate;
  // Makes the one folder at path (its parent is there). Plain: see above. An
  // ERROR_ALREADY_EXISTS from it for a level that reads as a folder afterwards is a folder made
  // meanwhile by somebody else, taken as it is.
  std::function<Error(std::string_view path)> createFolder;
  // The caller's attributes query: what stands at path (any failure reads as kMissing). Plain:
  // the link status, where only a plain folder is kFolder (plain creation then opens a level
  // that is something else, to see whether it holds folders).
  std::function<FolderLevel(std::string_view path)> attributes;
  // With the caller's createFolder: a level above the target that is there but no folder.
  // Plain: fails with ERROR_ALREADY_EXISTS for it. No error lets the creation of the level below
  // go ahead, so the system names what is in the way.
  std::function<Error(std::string_view path)> notAFolder;
};

// Creates the absolute, cleaned folder path with every missing parent. A target that exists as
// something else fails with ERROR_ALREADY_EXISTS, and so, unless the steps say otherwise, does a
// level above it; other failures are "mkdir <path>: <system message>" for the level that failed.
// A level made meanwhile by somebody else is taken as it is.
Error CreateFolderChain(std::string_view path, const FolderSteps& steps = {});

// The same for a UTF-16 path, cleaned first; the steps see its UTF-8 form. A path that UTF-8
// cannot carry (an unpaired surrogate) fails with ERROR_INVALID_NAME before anything is made.
Error CreateFolderChain(std::wstring_view path, const FolderSteps& steps = {});

}  // namespace lumvik
