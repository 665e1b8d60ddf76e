// MFilePackBase: what the registry and callers see of either package class.
#pragma once

#include <cstdint>

namespace lumvik::engine {

// A whole entry read into a new buffer by OpenSharedFile.
struct SharedFileHandle {
  std::uint8_t* data;
  std::uint32_t length;
  bool temporary;  // the buffer came from the temporary arena
};

class MFilePackBase {
 public:
  virtual ~MFilePackBase() = default;
  virtual bool Close() { return true; }
  virtual const char* GetFolderPrefix() const { return ""; }
  virtual bool ContainsFile(const char*) { return false; }
  virtual SharedFileHandle* OpenSharedFile(const char*, std::uint8_t** data, std::uint32_t* length,
                                           bool) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    return nullptr;
  }
  virtual void ReleaseSharedFile(SharedFileHandle*) {}
};

// Frees a handle's buffer with the allocator it came from, then the handle.
void FreeSharedFile(SharedFileHandle* handle);

}  // namespace lumvik::engine
