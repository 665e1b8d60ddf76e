// MFilePackBase: what the registry and callers see of either package class.
#pragma once

#include <cstdint>
#include <functional>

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

// Reads into (buffer, in/out length): one entry's bytes, false when that failed.
using SharedEntryReader = std::function<bool(std::uint8_t* buffer, std::uint32_t* length)>;

// What both packages' OpenSharedFile do once the entry is found: a buffer of entryLength bytes
// (from the temporary arena when asked), the entry read into it, the handle handed out with
// data and length set. who names the class in the engine's reports.
SharedFileHandle* ReadSharedFile(const char* who, const char* name, std::uint32_t entryLength,
                                 bool useTemporary, std::uint8_t** data, std::uint32_t* length,
                                 const SharedEntryReader& read);

}  // namespace lumvik::engine
