// The one byte-stream interface that transfers and file readers share.
#pragma once

#include <cstddef>

#include "common/error.h"

namespace lumvik {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to capacity bytes into buffer. On success *got > 0; at the end of the stream the
  // result is Error::EndOfFile() with *got == 0; any other failure is returned as it is.
  virtual Error Read(void* buffer, std::size_t capacity, std::size_t* got) = 0;
};

}  // namespace lumvik
