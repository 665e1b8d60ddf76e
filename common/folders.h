// The one home of recursive folder creation. The levels that exist are found by a few queries
// of whole paths; each missing level is then made by its own name relative to an open handle
// of its parent, and a level below one this call made is created without a look first. Wine
// resolves every name it opens through the full path, so a long missing tail below a folder
// this call made is built bottom-up in scratch folders (".lumvik-mkdir-*") beside it and renamed
// into place at once: nothing deep is opened, and a deep chain costs in proportion to its depth.
// Link checks are the callers' (before and after, with their own policy and messages).
#pragma once

#include <functional>
#include <string_view>

#include "common/error.h"

namespace lumvik {

// Called with the path of each missing folder just before it is made; an error stops there.
using BeforeCreateFolder = std::function<Error(std::string_view path)>;

// Creates the absolute, cleaned folder path with every missing parent. A level that exists as
// a file fails with ERROR_ALREADY_EXISTS; other failures are "mkdir <path>: <system message>"
// for the level that failed. A level made meanwhile by somebody else is taken as it is.
Error CreateFolderChain(std::string_view path, const BeforeCreateFolder& beforeCreate = {});

}  // namespace lumvik
