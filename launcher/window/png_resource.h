// Images embedded in the program as raw-data (RCDATA) PNG resources, decoded by GDI+.
#pragma once

#include <memory>
#include <vector>

#include "launcher/window/gdiplus_session.h"

namespace lumvik::launcher {

// The memory streams behind loaded images. GDI+ may read an image's stream again at any
// draw, so a stream stays alive until every image made from it is deleted: delete the images
// first, then release the streams (the destructor releases what is left).
class ImageStreams {
 public:
  ImageStreams() = default;
  ~ImageStreams() { ReleaseAll(); }
  ImageStreams(const ImageStreams&) = delete;
  ImageStreams& operator=(const ImageStreams&) = delete;

  void Keep(IStream* stream) { streams_.push_back(stream); }  // takes the reference
  void ReleaseAll();
  size_t size() const { return streams_.size(); }

 private:
  std::vector<IStream*> streams_;
};

// Decodes the RCDATA resource id of module. The bytes are copied into a movable global block
// under a stream that frees it; the stream is kept in streams. Null when the resource is
// missing, memory runs out or the bytes do not decode.
std::unique_ptr<Gdiplus::Image> LoadPngResource(HMODULE module, int resourceId,
                                                ImageStreams& streams);

}  // namespace lumvik::launcher
