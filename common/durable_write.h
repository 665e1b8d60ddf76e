// The one home of the durable replacement of a whole file: the bytes go to a temporary file
// that the caller made beside the target, are flushed to disk, the file is closed and then
// moved over the target with write-through; on every way out the temporary name is removed
// unless the move happened, so the target holds either its old content or all the new bytes.
//
// How the temporary file is named and made is each program's own rule, and so are the file
// operations where a program routes them through its test seams: a step left empty is the
// plain Win32 call.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "common/error.h"
#include "common/handles.h"

namespace lumvik {

struct DurableWriteSteps {
  // All bytes into the open temporary file. Plain: pieces of at most 1 MiB, each written whole.
  std::function<Error(HANDLE file, std::string_view temp, std::string_view bytes)> write;
  // Plain: FlushFileBuffers.
  std::function<Error(HANDLE file, std::string_view temp)> flush;
  // After the flush, before the close (a permission change, say). Plain: nothing.
  std::function<Error(HANDLE file, std::string_view temp)> beforeClose;
  // Closes the temporary file, after the flush or a failure; an earlier failure wins over its
  // own. Plain: CloseHandle, whose failure is not reported.
  std::function<Error(HANDLE file, std::string_view temp)> close;
  // After the close, right before the move (a check of the target again, say). Plain: nothing.
  std::function<Error()> beforeReplace;
  // Plain: MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
  std::function<Error(std::string_view temp, std::string_view target)> replace;
  // Removes the temporary name after a failure. Plain: DeleteFileW.
  std::function<void(std::string_view temp)> remove;
};

// file is the open, empty temporary file at temp (UTF-8 path); it is closed here on every way.
Error ReplaceDurably(UniqueFile file, std::string_view temp, std::string_view target, std::string_view bytes,
                     const DurableWriteSteps& steps = {});

}  // namespace lumvik
