// Path and storage guards of the update worker. Every path that it builds from a manifest or
// its journal, and every path it changes, passes through these: the syntax of release-relative
// paths, the refusal of symbolic links, junctions and other redirecting reparse points on or
// above a path, link-checked folder creation and tree removal, the durable write, and the
// engine lock. Cloud-sync and WOF placeholders carry reparse tags of their own and count as
// regular files.
//
// atomicWrite promises: the target holds either its previous content or the complete new
// bytes, flushed to disk before the replacing rename (itself write-through); the temporary
// ".lumvik-write-*" file is removed on every way out. It does not promise that a process killed
// between the create and the rename leaves no temporary file behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/exclusive_lock.h"
#include "common/fileinfo.h"
#include "common/handles.h"

namespace lumvik::release {

inline constexpr std::size_t kMaxReleasePathBytes = 2048;
inline constexpr std::string_view kTempPrefix = ".lumvik-write-";

// A release-relative path: "/" separators, no device names, dot components or control
// characters.
Error validatePath(std::string_view rel);

// The path, made absolute, and every existing ancestor up to the volume root hold no link;
// every existing ancestor is a folder.
Error noLinks(std::string_view path);

// The single entry (described as a query without following links describes it) is no link.
Error checkFileLink(std::string_view path, const FileInfo& info);

// A reparse tag of regular storage: a cloud placeholder or a WOF-compressed file.
Error validateStorageTag(std::string_view path, DWORD tag);

// A file the engine may read, replace or back up: no folder, link or device.
bool isRegularStorage(std::string_view path, const FileInfo& info);

// base joined with the checked release path (backslashes, cleaned), with noLinks on the result.
Result<std::string> safePath(std::string_view base, std::string_view rel);

// Link-checked creation of a folder with all missing parents.
Error makeDir(std::string_view path);

// Link-checked recursive removal (common/tree_removal.h): the whole tree is checked before
// anything is removed; a failed removal does not stop the others. A missing tree is success.
Error removeTree(std::string_view path);

// The per-entry check of removeTree's walk: walkError is a failure of the walk itself (a folder
// that cannot be listed), info what the walk learned of the entry.
Error checkTreeEntry(std::string_view path, const Result<FileInfo>& info, const Error& walkError);

// Durable replacement of a whole file (see the promise above). permission is the Unix-style
// mode the worker passes (0600); without the owner-write bit the file is made read-only.
Error atomicWrite(std::string_view path, std::string_view bytes, std::uint32_t permission);

// The engine lock: the share-0 lock of common/exclusive_lock.h. Holding the object is holding
// the lock; Release (or destruction) lets it go. The file stays on disk.
using Lock = ExclusiveLock;

// Fails at once when anybody holds the lock, this process included.
Result<Lock> acquireLock(std::string_view path);

}  // namespace lumvik::release
