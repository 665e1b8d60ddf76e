/*
 * Loads PNG images stored as RCDATA resources into GDI+ images. Each image gets an IStream over
 * its own global-memory copy of the resource bytes, and ImageStreams holds those streams until
 * ReleaseAll or its destructor. The images must be deleted before the streams are released.
 */
#include "launcher/window/png_resource.h"

#include <cstring>

namespace lumvik::launcher {

void ImageStreams::ReleaseAll() {
  // Each stored pointer holds exactly one reference, taken over in Keep. Clearing the list keeps
  // the destructor from releasing any of them a second time.
  for (IStream* stream : streams_) stream->Release();
  streams_.clear();
}

namespace {

// A stream over a private copy of the resource's bytes (the stream owns the block).
IStream* StreamOverResource(HMODULE module, int resourceId) {
  // Only RCDATA is searched, so an icon or another type under the same id gives null.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
  if (!found) return nullptr;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return nullptr;
  // The bytes are copied because resource memory belongs to the module and is read-only. The block
  // must be movable for CreateStreamOnHGlobal.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  void* target = GlobalLock(block);
  if (!target) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // TRUE makes the stream free the block on its final release. If the stream was never created,
  // the block is freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  return stream;
}

}  // namespace

std::unique_ptr<Gdiplus::Image> LoadPngResource(HMODULE module, int resourceId,
                                                ImageStreams& streams) {
  IStream* stream = StreamOverResource(module, resourceId);
  if (!stream) return nullptr;
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  // FromStream can return an object whose status is a failure, and that case counts as no image.
  if (!image || image->GetLastStatus() != Gdiplus::Ok) {
    image.reset();  // nothing refers to the stream
    stream->Release();
    return nullptr;
  }
  // The stream's reference passes to streams, which releases it later.
  streams.Keep(stream);
  return image;
}

}  // namespace lumvik::launcher
