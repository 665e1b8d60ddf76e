/*
 * Holds the process-wide set-up state that the package code shares, and the helpers that read it.
 * af_Initialize stores the working directory as the base, which af_MakeFullPath joins to relative
 * paths and af_FileExists strips before looking in packages. The registry singleton owns mounted
 * packages and a shared package. FindPackage asks the shared one first, then matches folder
 * prefixes. ReadSharedFile gives every package class one allocate, read and free path for shared
 * file handles.
 */
#include "pcktool/engine/pack_setup.h"

#include <windows.h>

#include <cstring>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/memory.h"
#include "pcktool/engine/pack_base.h"
#include "pcktool/engine/pack_format.h"

namespace lumvik::engine {
namespace {

// Empty until af_Initialize and again after af_Shutdown. While empty, af_MakeFullPath copies
// relative paths unchanged.
char g_baseDir[260] = {};

// Copies the whole string or leaves the destination empty, never a cut-down path.
bool CopyBounded(char* destination, const char* source) {
  std::size_t n = std::strlen(source);
  if (n >= 260) {
    destination[0] = '\0';
    return false;
  }
  std::memcpy(destination, source, n + 1);
  return true;
}

// Copies at most 259 bytes and terminates: the engine's "copy at most 260 bytes" of a name.
void CopyName(char* destination, const char* source) {
  // A longer source is cut to 259 bytes instead of refused.
  std::size_t n = strnlen(source, 259);
  std::memcpy(destination, source, n);
  destination[n] = '\0';
}

}  // namespace

// Frees the data with the allocator that made it, chosen by the temporary flag. A null handle is
// ignored.
void FreeSharedFile(SharedFileHandle* handle) {
  if (!handle) return;
  if (handle->temporary)
    MMemTempFree(handle->data);
  else
    MMemFree(handle->data);
  MMemFree(handle);
}

// Allocates entryLength bytes from the temporary or the normal pool, plus a handle. The reader
// callback starts with got equal to entryLength and reports the bytes it produced, and that count
// goes into the handle and into *length. The data and length outputs are optional.
SharedFileHandle* ReadSharedFile(const char* who, const char* name, std::uint32_t entryLength,
                                 bool useTemporary, std::uint8_t** data, std::uint32_t* length,
                                 const SharedEntryReader& read) {
  auto* bytes = static_cast<std::uint8_t*>(useTemporary ? MMemTempAlloc(entryLength)
                                                        : MMemAlloc(entryLength));
  auto* handle = static_cast<SharedFileHandle*>(MMemAlloc(sizeof(SharedFileHandle)));
  if (!bytes || !handle) {
    if (useTemporary)
      MMemTempFree(bytes);
    else
      MMemFree(bytes);
    MMemFree(handle);
    EngineReport("%s::OpenSharedFile, Not enough memory!", who);
    return nullptr;
  }
  std::uint32_t got = entryLength;
  if (!read(bytes, &got)) {
    *handle = {bytes, 0, useTemporary};
    FreeSharedFile(handle);
    EngineReport("%s::OpenSharedFile, Failed to read file data [%s] !", who, name);
    return nullptr;
  }
  *handle = {bytes, got, useTemporary};
  if (data) *data = bytes;
  if (length) *length = got;
  return handle;
}

// Created on first use. Its destructor runs at process exit and calls Clear, which closes and
// deletes whatever is still held.
MFilePackRegistry& MFilePackRegistry::Instance() {
  static MFilePackRegistry registry;
  return registry;
}

bool MFilePackRegistry::Add(MFilePackBase* package) {
  // Grows 16 slots at a time. When the realloc fails, the old array and count stay as they were
  // and the package is not taken.
  if (count_ == capacity_) {
    int capacity = capacity_ + 16;
    void* grown = MMemRealloc(packages_, sizeof(MFilePackBase*) * capacity);
    if (!grown) return false;
    packages_ = static_cast<MFilePackBase**>(grown);
    capacity_ = capacity;
  }
  packages_[count_++] = package;
  return true;
}

void MFilePackRegistry::SetShared(MFilePackBase* package) {
  // Replacing the shared package closes and deletes the old one, unless it is the same pointer.
  // SetShared(nullptr) therefore disposes of the current one.
  if (shared_ && shared_ != package) {
    shared_->Close();
    delete shared_;
  }
  shared_ = package;
}

void MFilePackRegistry::Clear() {
  SetShared(nullptr);
  for (int i = 0; i < count_; ++i) {
    packages_[i]->Close();
    delete packages_[i];
  }
  MMemFree(packages_);
  packages_ = nullptr;
  count_ = capacity_ = 0;
}

// The registry argument is not used, and the call always reports success.
bool SetPackAlgorithm(MFilePackRegistry*, std::int32_t number) {
  SetCurrentPackAlgorithm(number);
  return true;
}

// The log goes first, so a reopened engine starts without one. If GetCurrentDirectoryA fails or
// needs more than 260 bytes, the base stays empty. One trailing backslash is dropped, so "C:\"
// becomes "C:".
bool af_Initialize() {
  RemoveEngineLog();
  g_baseDir[0] = '\0';
  char buffer[260];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (n > 0 && n < sizeof buffer) {
    if (buffer[n - 1] == '\\') buffer[--n] = '\0';
    std::memcpy(g_baseDir, buffer, n + 1);
  }
  return true;
}

bool af_Shutdown() {
  RemoveEngineLog();
  g_baseDir[0] = '\0';
  return true;
}

const char* af_GetBaseDir() { return g_baseDir; }

void af_MakeFullPath(char* destination, const char* path) {
  destination[0] = '\0';
  std::size_t len = std::strlen(path);
  if (len == 0) return;
  // A drive path such as "C:\x" or a UNC path "\\srv" counts as absolute, but only when it is
  // longer than 3 characters.
  bool absolute = (path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\');
  if (len > 3 && absolute) {
    CopyBounded(destination, path);
    return;
  }
  // A path of 2 or 3 characters that starts with a backslash gives an empty result. A longer one
  // that is not UNC is joined to the base like any relative path.
  if ((len == 2 || len == 3) && path[0] == '\\') return;
  if (len > 2 && path[0] == '.' && path[1] == '\\') {
    path += 2;
    len -= 2;
  }
  if (!g_baseDir[0]) {
    CopyBounded(destination, path);
    return;
  }
  std::size_t base = std::strlen(g_baseDir);
  // A base that already ends in a backslash gets no second one.
  bool slash = g_baseDir[base - 1] != '\\';
  // For example, a 10-byte base, 1 separator and a 250-byte path make 261, which is at least 260,
  // so the output stays empty.
  if (base + (slash ? 1 : 0) + len >= 260) return;
  std::memcpy(destination, g_baseDir, base);
  if (slash) destination[base++] = '\\';
  std::memcpy(destination + base, path, len + 1);
}

// The match compares characters only. An empty folder always matches, so then only a leading
// backslash is removed.
void af_MakeRelativePath(const char* path, const char* folder, char* destination) {
  std::size_t n = std::strlen(folder);
  bool prefix = true;
  for (std::size_t i = 0; i < n && prefix; ++i)
    prefix = path[i] && FoldAscii(path[i]) == FoldAscii(folder[i]);
  const char* rest = path;
  if (prefix) {
    rest = path + n;
    if (*rest == '\\') ++rest;
  }
  CopyBounded(destination, rest);
}

// Everything from the last dot onward is replaced, even when that dot sits in a folder name. With
// no dot, the extension is appended.
bool af_ReplaceExtension(char* buffer, std::size_t bufferLength, const char* extension) {
  std::size_t len = std::strlen(buffer);
  const char* dot = std::strrchr(buffer, '.');
  std::size_t keep = dot ? static_cast<std::size_t>(dot - buffer) : len;
  std::size_t ext = std::strlen(extension);
  if (keep + ext >= bufferLength) return false;
  std::memcpy(buffer + keep, extension, ext + 1);
  return true;
}

// The shared package is tried first, and only when it actually holds the path. Otherwise the name
// is ASCII-folded and normalised, and the first mounted package whose folder prefix starts it
// wins; an empty prefix matches every name.
MFilePackBase* FindPackage(const char* path, bool useShared) {
  MFilePackRegistry& registry = MFilePackRegistry::Instance();
  if (useShared && registry.Shared() && registry.Shared()->ContainsFile(path))
    return registry.Shared();
  char name[260];
  CopyName(name, path);
  for (char* p = name; *p; ++p) *p = FoldAscii(*p);
  NormalizeEntryName(name);
  for (int i = 0; i < registry.Count(); ++i) {
    const char* folder = registry.At(i)->GetFolderPrefix();
    if (std::strncmp(name, folder, std::strlen(folder)) == 0) return registry.At(i);
  }
  return nullptr;
}

// The package lookup uses the path relative to the base directory, and the disk check uses the
// full path. A full path that did not fit comes back empty and counts as missing. Folders pass
// GetFileAttributesA too.
bool af_FileExists(const char* path) {
  char relative[260];
  af_MakeRelativePath(path, g_baseDir, relative);
  if (MFilePackBase* package = FindPackage(relative, true);
      package && package->ContainsFile(relative))
    return true;
  char full[260];
  af_MakeFullPath(full, path);
  return full[0] && GetFileAttributesA(full) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace lumvik::engine
