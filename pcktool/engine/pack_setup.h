// Package set-up shared by every package operation: the algorithm number that fixes the format's
// guard words and masks, the engine base directory, the engine's narrow path helpers (paths in
// the ANSI code page, at most 259 bytes) and the registry of mounted packages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumvik::engine {

class MFilePackBase;

// The process-wide registry of mounted packages. Nothing in the package tool mounts one, so it
// stays empty; a package it holds is closed and deleted when it is cleared.
class MFilePackRegistry {
 public:
  static MFilePackRegistry& Instance();
  ~MFilePackRegistry() { Clear(); }

  // Takes ownership; false when there is no room.
  bool Add(MFilePackBase* package);
  void SetShared(MFilePackBase* package);
  MFilePackBase* Shared() const { return shared_; }
  int Count() const { return count_; }
  MFilePackBase* At(int i) const { return packages_[i]; }
  void Clear();

 private:
  MFilePackBase** packages_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  MFilePackBase* shared_ = nullptr;
};

// Sets the four algorithm values from an algorithm number; call once, before any package opens.
bool SetPackAlgorithm(MFilePackRegistry* registry, std::int32_t number);

// Removes an engine log, then takes the current directory (no trailing backslash) as the base.
bool af_Initialize();
bool af_Shutdown();
const char* af_GetBaseDir();

// destination holds 260 bytes. An absolute path is kept, a relative one joins the base
// directory; a result that would not fit is empty.
void af_MakeFullPath(char* destination, const char* path);
// path without a leading folder (A-Z compared without case) and one backslash behind it;
// otherwise path unchanged. destination holds 260 bytes.
void af_MakeRelativePath(const char* path, const char* folder, char* destination);
// Replaces everything from the last dot (or appends); false, buffer unchanged, when it won't fit.
bool af_ReplaceExtension(char* buffer, std::size_t bufferLength, const char* extension);
// A mounted package holds the path, or the file system has a file or folder there.
bool af_FileExists(const char* path);

MFilePackBase* FindPackage(const char* path, bool useShared);

}  // namespace lumvik::engine
