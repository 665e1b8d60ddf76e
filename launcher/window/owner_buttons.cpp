/*
 * Paints every owner-drawn launcher button with GDI+. PaintOwnerButton asks LookOfButton for the
 * button's look, using the current settings and pending game language, then draws the face,
 * selection frame, optional class icon, optional flag, label and focus frame, with sizes scaled by
 * mainWindow.dpiScale. DrawOwnerButton runs that painter into an off-screen bitmap and copies it
 * out in one block. PaintSubclassedButton rebuilds the draw record from a button window's own
 * state. OwnerDrawButtonProc routes paint, erase and print to that function and invalidates the
 * button after messages that change its look.
 */
#include "launcher/window/owner_buttons.h"

#include <string>

#include "launcher/core/launcher_settings.h"
#include "launcher/window/button_look.h"
#include "launcher/window/draw_primitives.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/paint_palette.h"

namespace lumvik::launcher {

namespace {

// Set through SetAccountClassIconSource and read on each paint. While it is null, no class icon is
// drawn.
AccountClassIconSource accountClassIconSource = nullptr;

// [v]: a logical length in device pixels, v x s + 0.5 truncated.
int Scaled(float v, float s) { return static_cast<int>(v * s + 0.5f); }

// The brush lives only for the call, so no GDI+ object outlives the paint.
void FillPolygon(Gdiplus::Graphics& g, Gdiplus::ARGB colour, const Gdiplus::PointF* points,
                 int count) {
  const Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  g.FillPolygon(&brush, points, count);
}

void FillEllipse(Gdiplus::Graphics& g, Gdiplus::ARGB colour, float x, float y, float w, float h) {
  const Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  g.FillEllipse(&brush, x, y, w, h);
}

// Every shape is placed by fractions of (w, h), so the flag stretches to any box. The diamond's
// tips sit 10% in from the top and bottom and 8% in from the sides.
void DrawBrazil(Gdiplus::Graphics& g, float x, float y, float w, float h) {
  FillRectF(g, x, y, w, h, 0xFF009739);
  const Gdiplus::PointF diamond[] = {{x + 0.5f * w, y + 0.1f * h},
                                     {x + 0.92f * w, y + 0.5f * h},
                                     {x + 0.5f * w, y + 0.9f * h},
                                     {x + 0.08f * w, y + 0.5f * h}};
  FillPolygon(g, 0xFFFFDF00, diamond, 4);
  FillEllipse(g, 0xFF002776, x + 0.32f * w, y + 0.22f * h, 0.36f * w, 0.56f * h);
  const Gdiplus::Pen band(Gdiplus::Color(0xFFF5F5F5), 0.08f * h);
  g.DrawLine(&band, x + 0.34f * w, y + 0.44f * h, x + 0.66f * w, y + 0.57f * h);
}

void DrawUsa(Gdiplus::Graphics& g, float x, float y, float w, float h) {
  FillRectF(g, x, y, w, h, 0xFFFFFFFF);
  // With 13 equal stripes, even indexes 0 to 12 give seven red ones on the white ground. The
  // canton spans 0.43 of the width and the top seven stripes, with a 4 by 5 grid of dots.
  const float stripe = h / 13;
  for (int i = 0; i <= 12; i += 2) FillRectF(g, x, y + i * stripe, w, stripe, 0xFFB22234);
  FillRectF(g, x, y, 0.43f * w, 7 * stripe, 0xFF3C3B6E);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      FillEllipse(g, 0xFFFFFFFF, x + (0.08f * col + 0.035f) * w, y + (0.13f * row + 0.035f) * h,
                  0.035f * w, 0.05f * h);
    }
  }
}

// The yellow band covers the middle half of the height, and a red block sits left of centre within
// it.
void DrawSpain(Gdiplus::Graphics& g, float x, float y, float w, float h) {
  FillRectF(g, x, y, w, h, 0xFFAA151B);
  FillRectF(g, x, y + 0.25f * h, w, 0.5f * h, 0xFFF1BF00);
  FillRectF(g, x + 0.26f * w, y + 0.38f * h, 0.12f * w, 0.27f * h, 0xFFAA151B);
}

void FrameRect(Gdiplus::Graphics& g, Gdiplus::ARGB colour, float width, float x, float y, float w,
               float h) {
  const Gdiplus::Pen pen(Gdiplus::Color(colour), width);
  g.DrawRectangle(&pen, x, y, w, h);
}

std::wstring ButtonText(HWND button) {
  // GetWindowTextW always null-terminates, and a null handle leaves the zeroed buffer, so the
  // result is empty.
  wchar_t text[400] = {};  // at most 399 characters are shown
  if (button) GetWindowTextW(button, text, 400);
  return text;
}

void DrawButtonLabel(Gdiplus::Graphics& g, const std::wstring& text, const ButtonLook& look,
                     float sizePx, const Gdiplus::RectF& box) {
  // An empty label skips creating the font, and a font that fails to load draws no label.
  if (text.empty()) return;
  const UiFont font(sizePx, look.bold);
  if (!font.get()) return;
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  const Gdiplus::SolidBrush brush{Gdiplus::Color(look.labelColour)};
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(), box, &format, &brush);
}

}  // namespace

void SetAccountClassIconSource(AccountClassIconSource source) { accountClassIconSource = source; }

void DrawLanguageFlag(Gdiplus::Graphics& graphics, int flag, float x, float y, float w, float h) {
  // The clip keeps anything drawn past the box, such as the thick band's line ends, inside the
  // flag. The frame is drawn after the restore so it is not clipped away. An unknown flag number
  // draws only the frame.
  const Gdiplus::GraphicsState saved = graphics.Save();
  graphics.SetClip(Gdiplus::RectF(x, y, w, h), Gdiplus::CombineModeReplace);
  switch (flag) {
    case 0: DrawBrazil(graphics, x, y, w, h); break;
    case 1: DrawUsa(graphics, x, y, w, h); break;
    case 2: DrawSpain(graphics, x, y, w, h); break;
    default: break;
  }
  graphics.Restore(saved);
  FrameRect(graphics, palette::kFlagBorder, 1, x, y, w, h);
}

void PaintOwnerButton(const DRAWITEMSTRUCT& item) {
  // The dialogs' buttons too are sized by the main window's scale.
  const float s = mainWindow.dpiScale;
  const int id = static_cast<int>(item.CtlID);
  // The look depends on the interface language and architecture in the settings and on the game
  // language still pending in the main window, so changing these changes which button is selected.
  const ButtonChoices choices{launcherSettings.uiLanguage, launcherSettings.architecture,
                              mainWindow.pendingGameLanguage};
  const ButtonLook look = LookOfButton(id, item.itemState, choices);
  const float x = static_cast<float>(item.rcItem.left), y = static_cast<float>(item.rcItem.top);
  const float w = static_cast<float>(item.rcItem.right - item.rcItem.left);
  const float h = static_cast<float>(item.rcItem.bottom - item.rcItem.top);

  Gdiplus::Graphics g(item.hDC);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  FillRectF(g, x, y, w, h, look.face);
  // The selection frame sits one pixel inside, with a pen of [2] device pixels.
  if (look.selected) FrameRect(g, palette::kAccent, static_cast<float>(Scaled(2, s)), x + 1, y + 1, w - 3, h - 3);
  // The icon's source is given the button's parent, the dialog. At scale 1.5, the icon is 39
  // pixels square at offset (15, 5).
  if (id == kAccountClassButtonId && accountClassIconSource && item.hwndItem) {
    if (Gdiplus::Image* icon = accountClassIconSource(GetParent(item.hwndItem))) {
      const float side = static_cast<float>(Scaled(26, s));
      DrawImageFit(g, icon, {x + Scaled(10, s), y + Scaled(3, s), side, side});
    }
  }
  float shift = 0;
  // The label box starts [35] right of the edge so the text clears the flag. At scale 1.5, the
  // flag is 38 by 26 and the shift is 53.
  if (look.flag >= 0) {
    DrawLanguageFlag(g, look.flag, x + Scaled(9, s), y + Scaled(9, s),
                     static_cast<float>(Scaled(25, s)), static_cast<float>(Scaled(17, s)));
    shift = static_cast<float>(Scaled(35, s));
  }
  // A look's fixed label, such as a language code, overrides whatever the window text says.
  const std::wstring text = look.fixedLabel.empty() ? ButtonText(item.hwndItem) : look.fixedLabel;
  DrawButtonLabel(g, text, look, static_cast<float>(Scaled(look.labelSizePx, s)),
                  Gdiplus::RectF(x + shift, y, w - shift, h));
  // Drawn last, so the focus frame stays on top of the label.
  if (look.focusFrame) FrameRect(g, palette::kFocusFrame, 1, x + 2, y + 2, w - 5, h - 5);
}

void DrawOwnerButton(const DRAWITEMSTRUCT& item) {
  const int w = item.rcItem.right - item.rcItem.left;
  const int h = item.rcItem.bottom - item.rcItem.top;
  if (w <= 0 || h <= 0) return;
  HDC memory = CreateCompatibleDC(item.hDC);
  // The bitmap must be compatible with the target context, not the fresh memory context, which
  // starts with only a monochrome bitmap. Without this, the copy would lose colour.
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(item.hDC, w, h) : nullptr;
  // When the buffer cannot be made, for example for a huge rectangle, the painter draws straight
  // onto the given context instead.
  if (!bitmap) {
    if (memory) DeleteDC(memory);
    PaintOwnerButton(item);
    return;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // The copy moves the origin to (0, 0) so the painter draws into the bitmap. BitBlt then places
  // the result at the item's real position.
  DRAWITEMSTRUCT copy = item;
  copy.hDC = memory;
  copy.rcItem = {0, 0, w, h};
  PaintOwnerButton(copy);
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, w, h, memory, 0, 0, SRCCOPY);
  // The bitmap is deselected before deletion, so nothing from the buffer survives the paint.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void PaintSubclassedButton(HWND button, HDC dc) {
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = button;
  item.hDC = dc;
  GetClientRect(button, &item.rcItem);
  // A pushed button maps to ODS_SELECTED. Focus is reported only when the button holds focus and
  // its focus cues are not hidden.
  const LRESULT state = SendMessageW(button, BM_GETSTATE, 0, 0);
  if (state & BST_PUSHED) item.itemState |= ODS_SELECTED;
  if (!IsWindowEnabled(button)) item.itemState |= ODS_DISABLED;
  const bool focusHidden = (SendMessageW(button, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
  if (GetFocus() == button && !focusHidden) item.itemState |= ODS_FOCUS;
  DrawOwnerButton(item);
}

LRESULT CALLBACK OwnerDrawButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclassId, DWORD_PTR) {
  switch (message) {
    // The face is painted here and 0 is returned without default processing, so the standard
    // button never paints over it.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (HDC dc = BeginPaint(button, &paint)) {
        PaintSubclassedButton(button, dc);
        EndPaint(button, &paint);
      }
      return 0;
    }
    // For both messages, wParam is the target context; a null wParam paints nothing. Returning 1
    // from erase tells the system the background is handled.
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT:
      if (wParam) PaintSubclassedButton(button, reinterpret_cast<HDC>(wParam));
      return message == WM_ERASEBKGND ? 1 : 0;
    // Only the style bits are rewritten; the redraw flag in lParam passes through.
    case BM_SETSTYLE:
      // The platform would otherwise turn a default-button style back into a push button.
      return DefSubclassProc(button, message, (wParam & ~WPARAM{0x4}) | 0xB, lParam);
    // The subclass is removed at the window's last message, before forwarding it, so the procedure
    // never runs for a destroyed window.
    case WM_NCDESTROY:
      RemoveWindowSubclass(button, OwnerDrawButtonProc, subclassId);
      return DefSubclassProc(button, message, wParam, lParam);
    default:
      break;
  }
  // Default processing runs first so the new state is in place before the repaint is requested.
  const LRESULT result = DefSubclassProc(button, message, wParam, lParam);
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case BM_SETSTATE:
    case WM_UPDATEUISTATE:
    case WM_THEMECHANGED:
    case WM_DWMCOMPOSITIONCHANGED:
      // No erase is requested, since each paint covers the whole client area.
      InvalidateRect(button, nullptr, FALSE);
      break;
    default:
      break;
  }
  return result;
}

bool AttachOwnerDrawButton(HWND button) {
  // The procedure is installed under kOwnerButtonSubclassId with no reference data. Attaching the
  // same procedure and id again replaces the existing entry rather than adding a second one.
  return SetWindowSubclass(button, OwnerDrawButtonProc, kOwnerButtonSubclassId, 0) != FALSE;
}

}  // namespace lumvik::launcher
