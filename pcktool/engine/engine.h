// The game engine's package library ("Morvessa"): PCK/PKX package pairs and the memory manager.
//
// Public interface, in short (all names are narrow byte strings: entry names in code page 936,
// paths in the ANSI code page, at most 259 bytes; only A-Z are folded; nothing here throws):
//
// Set-up (pack_setup.h), once per process, before any package opens:
//   af_Initialize();  SetPackAlgorithm(&MFilePackRegistry::Instance(), BuiltInPackAlgorithm());
//   ... work ...;      af_Shutdown();
//
// Read-write package (package.h), MFilePackage:
//   Open(path, folder, 0 = open | 1 = create, encrypt = false) -> bool; the folder (the tool's
//     prefix) is stripped from names given to every call below and never stored.
//   GetFileEntry(name, &FILEENTRY, &index) -> bool   (the first row of a duplicated name wins)
//   ReadFile(entry, buffer, &length)            content; in: buffer size, out: content length
//   ReadCompressedFile(entry, buffer, &length)  stored bytes exactly as kept (for copying)
//   AppendFile(name, data, length, compress) / ReplaceFile(...)          from content
//   AppendFileCompressed(name, stored, entryLength, compressedLength) / ReplaceFileCompressed
//                                               from stored bytes (compaction's copy)
//   Close() -> writes the index when created or changed; false (package still open) when it
//     cannot be written whole.
//   Enumeration: GetFileCount(), GetFileEntryByIndex(i), IsReachable(i) (false for a later
//     duplicate or a name blocked by a folder); GetDataEnd() and GetIndexBytes() give the size
//     the pair will have: data end + index bytes + 280.
//   Every transfer that comes up short fails its operation. An append or replace that would take
//   the pair past 4 GiB (past the split boundary for a pair without a size header) fails.
//
// Read-only package (pack_game.h), MFilePackGame: Open(path, folder, 0, false), GetFileEntry(name)
//   -> const FILEENTRY* or null, ReadFile / ReadCompressedFile(entry*, buffer, &length),
//   GetFileCount(), GetFileEntryByIndex(i), Close().
//
// Index records (pack_format.h): IndexRecordSize(FILEENTRY) is the exact size Close will write
// for an entry (8 + its compressed or raw 276 bytes), so a caller can predict the index.
// Compression (zlib_buffers.h): DeflateBuffer / InflateBuffer, 0 ok, -1 buffer error, -2 other.
// Memory (memory.h): the global operator new/delete are the engine's; MMemAlloc / MMemFree /
// MMemRealloc / MMemTempAlloc / MMemTempFree return null on exhaustion.
// Failure texts go to the engine log (engine_log.h), which is written only when one is attached.
// package.h includes <windows.h> and drops its ReplaceFile macro (call the Win32 ReplaceFileW).
#pragma once

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/memory.h"
#include "pcktool/engine/pack_base.h"
#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/pack_game.h"
#include "pcktool/engine/pack_setup.h"
#include "pcktool/engine/package.h"
#include "pcktool/engine/split_file.h"
#include "pcktool/engine/zlib_buffers.h"
