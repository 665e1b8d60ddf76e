// Plays the player's part for the demo: drives a running LumvikGRLauncher.exe from outside,
// as clicks would, through an installation and saves screenshots of its window on the way.
//   launcher_demo_driver <screenshot folder> <install folder>
//   launcher_demo_driver --self-update <screenshot folder>   (the launcher updating itself: the
//                                 update dialog, the restart dialog, the restarted launcher)
// Prints "shot <path>" for each screenshot and "result ok" or "result <what failed>" last;
// exits 0 only when the whole path went through.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/demo/window_driving.h"

namespace {

// Control ids of the launcher's main window.
constexpr int kTabGames = 100;
constexpr int kMainAction = 106;
constexpr int kFolderEdit = 112;
constexpr int kSave = 117;
constexpr int kPause = 132;
constexpr int kDialogYes = 1001;

using lumvik::driving::Say;
using lumvik::driving::Utf8;
using lumvik::driving::WaitFor;

// The style bit, not IsWindowVisible: the window may be covered or off screen.
bool Shown(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  return control != nullptr && (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Press(HWND window, int id) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

bool PngEncoder(CLSID& clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return false;
  std::string buffer(size, '\0');
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, encoders);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(encoders[i].MimeType) == L"image/png") {
      clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

// The window's client area as the screen shows it, into a PNG file.
bool Screenshot(HWND window, const std::wstring& path) {
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the launcher paints on its own thread
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT);
  SelectObject(memory, old);
  bool saved = false;
  CLSID png;
  if (PngEncoder(png)) {
    Gdiplus::Bitmap image(bitmap, nullptr);
    saved = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (saved) Say("shot " + Utf8(path));
  return saved;
}

int Fail(HWND window, const std::string& what) {
  Say("result " + what);
  if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
  return 1;
}

int Drive(const std::wstring& shots, const std::wstring& installFolder) {
  HWND window = nullptr;
  if (!WaitFor([&] { return (window = FindWindowW(L"LumvikGRNativeWindow", nullptr)) != nullptr; }, 60000)) {
    return Fail(nullptr, "no launcher window");
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the first paint and the launcher's own check
  if (!Screenshot(window, shots + L"\\1-home.png")) return Fail(window, "no screenshot");

  // Play without a client asks where to install; the launcher's own check may hold it a moment.
  Press(window, kMainAction);
  if (!WaitFor([&] { return Shown(window, kFolderEdit); }, 60000)) return Fail(window, "no install folder asked");
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(GetDlgItem(window, kFolderEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(installFolder.c_str()),
                      SMTO_ABORTIFHUNG, 5000, &answer);
  Screenshot(window, shots + L"\\2-install-folder.png");
  Press(window, kSave);
  if (!WaitFor([&] { return Shown(window, kPause); }, 30000)) return Fail(window, "the installation did not start");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Screenshot(window, shots + L"\\3-run-in-progress.png");
  if (!WaitFor([&] { return !Shown(window, kPause); }, 300000)) return Fail(window, "the installation did not end");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot(window, shots + L"\\4-end-of-run.png");

  Press(window, kTabGames);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Screenshot(window, shots + L"\\5-home-installed.png");
  PostMessageW(window, WM_CLOSE, 0, 0);
  Say("result ok");
  return 0;
}

// The shown update dialog whose "yes" button reads yesText, or nullptr.
HWND UpdateDialog(const std::wstring& yesText) {
  for (HWND dialog = FindWindowW(L"LumvikUpdateDialog", nullptr); dialog != nullptr;
       dialog = FindWindowExW(nullptr, dialog, L"LumvikUpdateDialog", nullptr)) {
    HWND yes = GetDlgItem(dialog, kDialogYes);
    wchar_t text[128] = {};
    if (yes != nullptr && IsWindowVisible(dialog)) GetWindowTextW(yes, text, 128);
    if (yesText == text) return dialog;
  }
  return nullptr;
}

bool AnswerYes(const std::wstring& yesText, const std::wstring& shot) {
  HWND dialog = nullptr;
  if (!WaitFor([&] { return (dialog = UpdateDialog(yesText)) != nullptr; }, 180000)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot(dialog, shot);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kDialogYes, BN_CLICKED), 0);
  return true;
}

int DriveSelfUpdate(const std::wstring& shots) {
  HWND old = nullptr;
  if (!WaitFor([&] { return (old = FindWindowW(L"LumvikGRNativeWindow", nullptr)) != nullptr; }, 60000)) {
    return Fail(nullptr, "no launcher window");
  }
  if (!AnswerYes(L"Update launcher", shots + L"\\6-launcher-update.png")) return Fail(old, "no update dialog");
  if (!AnswerYes(L"Restart now", shots + L"\\7-launcher-restart.png")) return Fail(old, "no restart dialog");
  if (!WaitFor([&] { return !IsWindow(old); }, 180000)) return Fail(old, "the old launcher did not close");
  HWND fresh = nullptr;
  if (!WaitFor([&] { return (fresh = FindWindowW(L"LumvikGRNativeWindow", nullptr)) != nullptr; }, 180000)) {
    return Fail(nullptr, "no restarted launcher");
  }
  std::this_thread::sleep_for(std::chrono::seconds(6));  // its own check, and the applier's commit
  Screenshot(fresh, shots + L"\\8-launcher-restarted.png");
  PostMessageW(fresh, WM_CLOSE, 0, 0);
  Say("result ok");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool selfUpdate = argc == 3 && std::wstring(argv[1]) == L"--self-update";
  if (argc != 3) {
    Say("usage: launcher_demo_driver <screenshot folder> <install folder> | --self-update <screenshot folder>");
    return 2;
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return Fail(nullptr, "no GDI+");
  const int code = selfUpdate ? DriveSelfUpdate(argv[2]) : Drive(argv[1], argv[2]);
  Gdiplus::GdiplusShutdown(token);
  return code;
}
