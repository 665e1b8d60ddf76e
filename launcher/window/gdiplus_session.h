// GDI+ for the launcher's painting: the headers in the order they need, and the start-up and
// shut-down of the library as one object that lives as long as the painting may run.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace lumvik::launcher {

class GdiplusSession {
 public:
  GdiplusSession();  // version 1, default options
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

  bool ok() const { return ok_; }

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

}  // namespace lumvik::launcher
