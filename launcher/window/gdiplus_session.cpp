/*
 * Starts GDI+ in the constructor and calls shutdown with the saved token only when start-up
 * returned Ok.
 */
#include "launcher/window/gdiplus_session.h"

namespace lumvik::launcher {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession() {
  if (ok_) Gdiplus::GdiplusShutdown(token_);
}

}  // namespace lumvik::launcher
