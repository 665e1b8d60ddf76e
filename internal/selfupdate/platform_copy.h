// The durable copy of the file primitives: the bytes go to a temporary file that is flushed and
// then renamed onto the target, so the target holds the old bytes or all of the new ones.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace lumvik::selfupdate {

// This thread's 1 MiB buffer for reading and copying whole files, kept for the thread's life: a
// fresh megabyte for every file costs its page faults each time (about 3 ms a file under Wine,
// most of an apply's file work). Not to be held across a call that uses it too.
std::vector<char>& FileBuffer();

// Copies source onto target through "<tempFolder>\<prefix><unique>", which must lie on the
// target's volume (the rename is MoveFileExW with write-through). The target's folder and the
// temporary folder are created when missing. No temporary file is left on any way out.
Error CopyThrough(std::string_view source, std::string_view target, std::string_view tempFolder,
                  std::string_view prefix);

// Deletes the files directly in folder whose names start with one of the prefixes (".copy-",
// ".write-": what a killed run left). A missing folder has none. A file that cannot be deleted
// (held open, refused) stays where it is, since it harms nothing: the result holds one error
// for each such file, or one for a folder that cannot be listed, and is empty otherwise.
std::vector<Error> RemoveStaleTemporaries(std::string_view folder,
                                          std::initializer_list<std::string_view> prefixes);

}  // namespace lumvik::selfupdate
