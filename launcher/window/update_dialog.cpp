/*
 * Builds and runs the modal update dialog. The window holds a pointer to a caller-owned
 * UpdateDialogModel in GWLP_USERDATA, has two owner-drawn buttons, and paints its client area with
 * GDI+ into an offscreen bitmap. RunUpdateDialog creates the window, keeps the main window
 * disabled, and pumps its own message loop. The loop ends when WM_DESTROY sets model.done, and
 * Finish has already written model.result by then. Texts come from ResolveUpdateDialogTexts at
 * creation and on every paint. The game and launcher prompts only fill a model and call
 * RunUpdateDialog.
 */
#include "launcher/window/update_dialog.h"

#include "launcher/core/game_check.h"
#include "launcher/window/dialog_geometry.h"
#include "launcher/window/dialog_window.h"
#include "launcher/window/draw_primitives.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/owner_buttons.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

namespace layout = update_dialog_layout;
// The tests find the dialog by this class name.
constexpr wchar_t kClassName[] = L"LumvikUpdateDialog";
// A WM_COMMAND with this id is answered like the No button.
constexpr int kIdCancel = IDCANCEL;

// Null until WM_CREATE stores the pointer, so messages that arrive earlier see null and go to
// DefWindowProcW.
UpdateDialogModel* ModelOf(HWND dialog) {
  return reinterpret_cast<UpdateDialogModel*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Scales the logical rectangle by the main window's DPI scale. At 1.5, kYesButton {386, 303, 228,
// 36} becomes x 579 and width 342, and kNoButton becomes x 333 and width 225. The id passed as
// HMENU becomes the child's control id. If creation fails, the dialog simply lacks that button.
void CreateDialogButton(HWND dialog, int id, const LogicalRect& r, const std::wstring& text) {
  const float s = mainWindow.dpiScale;
  HWND button = CreateWindowExW(0, L"BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                ScaleToPixels(r.x, s), ScaleToPixels(r.y, s), ScaleToPixels(r.w, s),
                                ScaleToPixels(r.h, s), dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                mainWindow.instance, nullptr);
  if (button == nullptr) return;
  // FALSE skips the redraw, because the button is not shown yet.
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(mainWindow.uiFont), FALSE);
  AttachOwnerDrawButton(button);
}

void Fill(Gdiplus::Graphics& g, const LogicalRect& r, Gdiplus::ARGB colour) { FillRectF(g, r.x, r.y, r.w, r.h, colour); }

void Label(Gdiplus::Graphics& g, const std::wstring& text, const LogicalRect& r, float size, Gdiplus::ARGB colour,
           bool bold) {
  DrawLabel(g, text, r.x, r.y, r.w, r.h, size, colour, bold);
}

// Draws in 96-dpi units; the caller's ScaleTransform maps them to pixels. Later fills cover
// earlier ones: the background first, then the header band, accent line and logo, then the texts
// and the footer band. The buttons are child windows drawn separately through WM_DRAWITEM.
void DrawUpdateDialog(Gdiplus::Graphics& g, const UpdateDialogModel& model) {
  // Resolved again on every paint; only the title has no table default and is drawn as stored.
  const UpdateDialogTexts texts = ResolveUpdateDialogTexts(model);
  Fill(g, {0, 0, layout::kClientWidth, layout::kClientHeight}, layout::kBackground);
  Fill(g, layout::kHeaderBand, layout::kBand);
  Fill(g, layout::kHeaderLine, mainWindow.accentColor);
  const LogicalRect logo = layout::kLogo;
  DrawImageFit(g, mainWindow.smallLogo.get(), Gdiplus::RectF(logo.x, logo.y, logo.w, logo.h));
  Label(g, L"LUMVIK", layout::kProductName, 19, mainWindow.textColor, true);
  Label(g, L"GLOAM REACHES", layout::kGameName, 10, mainWindow.secondaryTextColor, false);
  Label(g, texts.title, layout::kTitle, 23, mainWindow.textColor, true);
  Label(g, texts.body, layout::kBody, 14, mainWindow.secondaryTextColor, false);
  Label(g, texts.versionLine, layout::kVersionLine, 13, layout::kVersionColour, false);
  Fill(g, layout::kFooterBand, layout::kBand);
}

// The result must be stored before DestroyWindow, because destruction sends WM_DESTROY, which sets
// done, and RunUpdateDialog reads result right after its loop ends.
void Finish(HWND dialog, UpdateDialogModel& model, int result) {
  model.result = result;
  DestroyWindow(dialog);
}

}  // namespace

// &model is passed as the creation parameter and reaches WM_CREATE, so the model must outlive the
// window.
HWND CreateUpdateDialogWindow(UpdateDialogModel& model) {
  RegisterDialogClass(kClassName, UpdateDialogProc, mainWindow.instance, mainWindow.hwnd);
  const RECT frame = DialogWindowRect(mainWindow.hwnd, layout::kClientWidth, layout::kClientHeight,
                                      mainWindow.dpiScale);
  // The caption is resolved here because the window text is fixed at creation.
  const std::wstring caption = ResolveUpdateDialogTexts(model).caption;
  HWND dialog = CreateWindowExW(kDialogExStyle, kClassName, caption.c_str(), kDialogStyle, frame.left, frame.top,
                                frame.right - frame.left, frame.bottom - frame.top, mainWindow.hwnd, nullptr,
                                mainWindow.instance, &model);
  if (dialog != nullptr) UseDarkTitleBar(dialog);
  return dialog;
}

LRESULT CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // lpCreateParams is the &model handed to CreateWindowExW in CreateUpdateDialogWindow.
    auto* model = static_cast<UpdateDialogModel*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(model));
    // The button labels use the resolved texts, so empty model fields show the table defaults.
    const UpdateDialogTexts texts = ResolveUpdateDialogTexts(*model);
    // 1002 first, so it comes first in the tab order.
    CreateDialogButton(dialog, IDC_DIALOG_NO, layout::kNoButton, texts.noText);
    CreateDialogButton(dialog, IDC_DIALOG_YES, layout::kYesButton, texts.yesText);
    return 0;
  }
  UpdateDialogModel* model = ModelOf(dialog);
  if (model == nullptr) return DefWindowProcW(dialog, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      PaintUpdateDialog(dialog, dc, *model);
      EndPaint(dialog, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintUpdateDialog(dialog, reinterpret_cast<HDC>(wParam), *model);
      return 0;
    // Returning 1 reports the background as erased. Painting covers the whole client area from the
    // buffer, so an erase beforehand would only flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_DRAWITEM:
      // DRAWITEMSTRUCT comes from the owner-drawn buttons.
      DrawOwnerButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 1;
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(mainWindow.controlBrush);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Yes gives Yes; No and cancel both give No; any other id leaves the dialog open.
      if (id == IDC_DIALOG_YES || id == IDC_DIALOG_NO || id == kIdCancel) {
        Finish(dialog, *model, id == IDC_DIALOG_YES ? IDC_DIALOG_YES : IDC_DIALOG_NO);
      }
      return 0;
    }
    // The close box and Alt+F4 arrive here. The dialog is destroyed through Finish with No,
    // instead of DefWindowProcW destroying it without a result.
    case WM_CLOSE:
      Finish(dialog, *model, IDC_DIALOG_NO);
      return 0;
    case WM_DESTROY:
      // This also runs when something else destroys the window directly, so done is always set
      // once the window is gone.
      model->done = true;
      return 0;
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

// Double-buffers the paint. An offscreen bitmap the size of the client area in pixels is drawn and
// then copied in one BitBlt. If the memory DC or the bitmap cannot be created, nothing is painted.
// At scale 1.5 the 640 by 352 logical layout fills a 960 by 528 client area.
void PaintUpdateDialog(HWND dialog, HDC dc, const UpdateDialogModel& model) {
  RECT client{};
  GetClientRect(dialog, &client);
  const int width = client.right, height = client.bottom;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(dc, width, height) : nullptr;
  if (bitmap == nullptr) {
    if (memory != nullptr) DeleteDC(memory);
    return;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  {
    // The Graphics object lives in its own scope so that it is destroyed, and its drawing is
    // finished on the memory DC, before the BitBlt copies the bitmap.
    Gdiplus::Graphics graphics(memory);
    graphics.ScaleTransform(mainWindow.dpiScale, mainWindow.dpiScale);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    DrawUpdateDialog(graphics, model);
  }
  BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  // The previous object is selected back before the bitmap is deleted, because GDI does not delete
  // a bitmap that is still selected into a DC.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

int RunUpdateDialog(UpdateDialogModel& model) {
  HWND dialog = CreateUpdateDialogWindow(model);
  // If creation fails, the answer is No and nothing is shown.
  if (dialog == nullptr) return IDC_DIALOG_NO;
  DisabledOwner owner(mainWindow.hwnd);
  ShowWindow(dialog, SW_SHOW);
  // Starting focus on Yes makes Enter answer Yes unless the focus has moved.
  SetFocus(GetDlgItem(dialog, IDC_DIALOG_YES));

  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg;
  while (!model.done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT. The code is kept and the loop is left; the quit is posted
    // again after cleanup so the outer loop still sees it. On -1 the loop is left with
    // model.result unchanged, which is No by default.
    if (got == 0) {
      quit = true;
      quitCode = msg.wParam;
      break;
    }
    if (got == -1) break;
    // Esc and Enter are taken before IsDialogMessageW. Esc always answers No. Enter answers No
    // only when the focus is on the No button, and Yes otherwise. Either way, a BN_CLICKED command
    // goes the same path as a click.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
      const bool onNo = GetFocus() == GetDlgItem(dialog, IDC_DIALOG_NO);
      const int id = msg.wParam == VK_ESCAPE || onNo ? IDC_DIALOG_NO : IDC_DIALOG_YES;
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      continue;
    }
    // IsDialogMessageW moves the focus with Tab between the WS_TABSTOP buttons.
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // When the loop ended through a quit or an error, the window still exists and is destroyed here,
  // which also sets done.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  owner.Release();
  // Reposts the quit with the code taken from the original WM_QUIT.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return model.result;
}

// Only the title and version are filled; caption, body and button labels stay empty, so they show
// the table defaults.
int RunGameUpdateDialog(bool beforePlay) {
  UpdateDialogModel model;
  model.title = UiText(beforePlay ? L"updateRequiredTitle" : L"newUpdateTitle");
  model.version = gameCheck.availableVersion;
  return RunUpdateDialog(model);
}

// Copies the texts field by field; done stays false, and any empty text falls back to its table
// default when shown.
UpdateDialogModel LauncherUpdateDialogModel(const LauncherUpdateDialogTexts& texts) {
  UpdateDialogModel model;
  model.title = texts.title;
  model.version = texts.version;
  model.result = texts.result;
  model.body = texts.body;
  model.yesText = texts.yesText;
  model.noText = texts.noText;
  model.caption = texts.caption;
  return model;
}

int RunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts) {
  UpdateDialogModel model = LauncherUpdateDialogModel(texts);
  return RunUpdateDialog(model);
}

}  // namespace lumvik::launcher
