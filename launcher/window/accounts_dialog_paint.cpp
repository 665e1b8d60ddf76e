// Painting of the saved-accounts dialog: its background and texts, the owner-drawn list and
// class-menu items, and the class icons they show.
#include <memory>

#include "launcher/window/accounts_dialog.h"
#include "launcher/window/accounts_dialog_layout.h"
#include "launcher/window/draw_primitives.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/png_resource.h"

namespace lumvik::launcher {
namespace {

namespace layout = accounts_layout;

// One owned image per class index, freed by ReleaseClassIconCache.
std::unique_ptr<Gdiplus::Image> classIconCache[kAccountClassCount];

// The item's size in 96-dpi units: its pixel size divided by dpiScale.
struct ItemCanvas {
  float width, height;  // in units
};

// After the translate and scale, drawing coordinates are units relative to the item's top-left
// corner. For example, a 490-pixel-wide item at scale 1.5 is about 326.7 units wide.
ItemCanvas PrepareItemGraphics(Gdiplus::Graphics& g, const DRAWITEMSTRUCT& item) {
  const float s = mainWindow.dpiScale;
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  g.TranslateTransform(static_cast<float>(item.rcItem.left), static_cast<float>(item.rcItem.top));
  g.ScaleTransform(s, s);
  return {(item.rcItem.right - item.rcItem.left) / s, (item.rcItem.bottom - item.rcItem.top) / s};
}

// A 1-unit frame inset by one unit. The -3 keeps its right and bottom edges inside the item.
void DrawFocusFrame(Gdiplus::Graphics& g, const ItemCanvas& c) {
  const Gdiplus::Pen pen{Gdiplus::Color(mainWindow.accentColor), 1.0f};
  g.DrawRectangle(&pen, 1.0f, 1.0f, c.width - 3, c.height - 3);
}

// A selected row gets a 3-unit accent bar at its left edge. Then come a 38-unit class icon, the
// bold name (description, else login), the class label below it in the secondary colour, and a
// separator inset 12 units at each end.
void DrawListItem(Gdiplus::Graphics& g, const ItemCanvas& c, const SavedAccount& account, bool selected) {
  if (selected) FillRectF(g, 0, 0, 3, c.height, mainWindow.accentColor);
  DrawImageFit(g, AccountClassIcon(account.classIndex), Gdiplus::RectF(13, 13, 38, 38));
  const std::wstring& name = account.description.empty() ? account.login : account.description;
  DrawLabel(g, name, 64, 9, c.width - 76, 25, 14, mainWindow.textColor, true);
  DrawLabel(g, AccountClassLabel(account.classIndex), 64, 35, c.width - 76, 22, 12, mainWindow.secondaryTextColor,
            false);
  FillRectF(g, 12, c.height - 1, c.width - 24, 1, layout::kItemSeparator);
}

// itemData carries the class index. The check mark marks the menu's checked item at the right
// edge.
void DrawMenuItem(Gdiplus::Graphics& g, const ItemCanvas& c, int classIndex, bool checked) {
  DrawImageFit(g, AccountClassIcon(classIndex), Gdiplus::RectF(10, 5, 26, 26));
  DrawLabel(g, AccountClassLabel(classIndex), 47, 6, c.width - 80, 25, 13, mainWindow.textColor, false);
  if (checked) DrawLabel(g, L"\u2713", c.width - 27, 6, 22, 25, 14, mainWindow.accentColor, true);
}

}  // namespace

// Icons load lazily, once per index, into classIconCache. Indexes 8 and 11 share a resource but
// get separate cache entries. A failed load leaves the entry empty, so the small logo is returned
// and the load is tried again on the next call. A non-zero resource implies an index from 0 to 11,
// so the cache index is in range.
Gdiplus::Image* AccountClassIcon(int classIndex) {
  const int resource = ClassIconResourceId(classIndex);
  if (resource == 0) return mainWindow.smallLogo.get();
  std::unique_ptr<Gdiplus::Image>& cached = classIconCache[classIndex];
  if (!cached) cached = LoadPngResource(mainWindow.instance, resource, mainWindow.imageStreams);
  return cached ? cached.get() : mainWindow.smallLogo.get();
}

// Empties every cache entry; a later AccountClassIcon call loads the icon again.
void ReleaseClassIconCache() {
  for (auto& icon : classIconCache) icon.reset();
}

// The whole client area is scaled to units and painted bottom to top: background, header band,
// accent line under the header, logo, then every kTexts entry in its colour. dialog is not used.
void PaintAccountsDialog(HWND dialog, HDC dc) {
  (void)dialog;
  Gdiplus::Graphics g(dc);
  g.ScaleTransform(mainWindow.dpiScale, mainWindow.dpiScale);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  FillRectF(g, 0, 0, layout::kClientWidth, layout::kClientHeight, layout::kBackground);
  FillRectF(g, 0, 0, layout::kClientWidth, layout::kHeaderHeight, layout::kBand);
  FillRectF(g, 0, layout::kHeaderHeight, layout::kClientWidth, layout::kAccentLineHeight, mainWindow.accentColor);
  const LogicalRect logo = layout::kLogo;
  DrawImageFit(g, mainWindow.smallLogo.get(), Gdiplus::RectF(logo.x, logo.y, logo.w, logo.h));
  for (const layout::PaintedText& t : layout::kTexts) {
    DrawLabel(g, Pick(t.text), t.rect.x, t.rect.y, t.rect.w, t.rect.h, t.sizePx,
              t.secondary ? mainWindow.secondaryTextColor : mainWindow.textColor, t.bold);
  }
}

// Serves both the account list and the class menu, told apart by CtlType. The selected or plain
// fill goes first, and the focus frame last, over the content.
void DrawAccountItem(const DRAWITEMSTRUCT& item, const AccountsDialogState& state) {
  Gdiplus::Graphics g(item.hDC);
  const ItemCanvas canvas = PrepareItemGraphics(g, item);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRectF(g, 0, 0, canvas.width, canvas.height, selected ? layout::kItemSelected : layout::kItemFill);
  if (item.CtlType == ODT_MENU) {
    DrawMenuItem(g, canvas, static_cast<int>(item.itemData), (item.itemState & ODS_CHECKED) != 0);
  } else {
    // An empty list still gets a focus item with no index: background only.
    if (item.itemID >= state.accounts.size()) return;
    DrawListItem(g, canvas, state.accounts[item.itemID], selected);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusFrame(g, canvas);
}

}  // namespace lumvik::launcher
