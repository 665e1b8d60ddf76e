// The kind of handle a child program was given, as the child-process probes report it.
#pragma once

#include <windows.h>

namespace lumvik::testing {

inline const char* HandleTypeName(HANDLE h) {
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: return "disk";
    default: return "unknown";
  }
}

}  // namespace lumvik::testing
