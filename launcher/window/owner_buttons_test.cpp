// The owner-drawn buttons: which look each state gets, and the painted pixels of real subclassed
// buttons, through every way Windows asks a button to paint.
#include "launcher/window/owner_buttons.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/launcher_settings.h"
#include "launcher/window/button_look.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/paint_palette.h"
#include "launcher/window/testing/gdi_count.h"
#include "launcher/window/testing/paint_support.h"

namespace lumvik::launcher {
namespace {

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

TEST(LookOfButton, FaceFrameAndLabelByState) {
  const ButtonChoices choices{L"en", L"x64", L"es"};
  struct Case {
    int id;
    unsigned state;
    uint32_t face;
    bool selected, bold;
    float size;
    const wchar_t* fixedLabel;
  };
  const Case cases[] = {
      {106, 0, palette::kAccent, false, true, 21, L""},
      {106, kButtonDisabled, palette::kDisabledFace, false, true, 21, L""},  // not the accent
      {117, kButtonPressed, palette::kPressedFace, false, true, 13, L""},
      {1001, 0, palette::kAccent, false, true, 13, L""},
      {3008, kButtonPressed | kButtonDisabled, palette::kDisabledFace, false, true, 13, L""},
      {102, 0, palette::kButtonFace, false, false, 13, L""},
      {119, 0, palette::kButtonFace, false, false, 13, L"PT"},
      {120, 0, palette::kSelectedFace, true, false, 13, L"EN"},
      {126, 0, palette::kSelectedFace, true, false, 13, L"ES"},
      {126, kButtonPressed, palette::kPressedFace, true, false, 13, L"ES"},
      {122, 0, palette::kButtonFace, false, false, 13, L""},
      {123, 0, palette::kSelectedFace, true, false, 13, L""},
      {3004, 0, palette::kButtonFace, false, false, 13, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << " state " << c.state);
    const ButtonLook look = LookOfButton(c.id, c.state, choices);
    EXPECT_EQ(look.face, c.face);
    EXPECT_EQ(look.selected, c.selected);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.labelSizePx, c.size);
    EXPECT_EQ(look.fixedLabel, c.fixedLabel);
    EXPECT_EQ(look.labelColour,
              (c.state & kButtonDisabled) ? palette::kDisabledText : palette::kPrimaryText);
  }
  EXPECT_TRUE(LookOfButton(100, kButtonFocus, choices).focusFrame);
  EXPECT_FALSE(LookOfButton(100, 0, choices).focusFrame);
}

TEST(LookOfButton, OnlyTheEightChoiceIdsAreEverSelected) {
  const ButtonChoices pt{L"pt", L"x86", L"pt"};
  std::vector<int> selected;
  for (int id = 90; id < 4000; ++id)
    if (IsSelectedButton(id, pt)) selected.push_back(id);
  EXPECT_EQ(selected, (std::vector<int>{119, 122, 124}));
  // Codes are compared as stored: nothing is selected for an unknown or differently cased one.
  const ButtonChoices odd{L"PT", L"X64", L""};
  for (int id = 119; id <= 126; ++id) EXPECT_FALSE(IsSelectedButton(id, odd)) << id;
}

// A hidden top-level window holding one subclassed owner-drawn button of the given id.
class ButtonHost {
 public:
  ButtonHost(int id, const wchar_t* text, int w = 190, int h = 40) {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    button_ = CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, w,
                              h, parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
    if (button_) attached_ = AttachOwnerDrawButton(button_);
  }
  ~ButtonHost() {
    if (parent_) DestroyWindow(parent_);
  }
  ButtonHost(const ButtonHost&) = delete;
  ButtonHost& operator=(const ButtonHost&) = delete;

  bool ok() const { return button_ && attached_; }
  HWND button() const { return button_; }
  HWND parent() const { return parent_; }

 private:
  HWND parent_ = nullptr;
  HWND button_ = nullptr;
  bool attached_ = false;
};

class OwnerButtonPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::GdiplusForTests());
    saved_ = launcherSettings;
    mainWindow.dpiScale = 1.0f;
    launcherSettings.uiLanguage = L"pt";
    launcherSettings.architecture = L"x86";
  }
  void TearDown() override {
    launcherSettings = saved_;
    mainWindow.dpiScale = 1.0f;
  }

  // The button painted through WM_PRINTCLIENT onto a fresh canvas of its size.
  static std::vector<uint32_t> Printed(HWND button, UINT message = WM_PRINTCLIENT,
                                       LPARAM flags = PRF_CLIENT) {
    RECT r;
    GetClientRect(button, &r);
    OffscreenCanvas canvas(r.right, r.bottom);
    SendMessageW(button, message, reinterpret_cast<WPARAM>(canvas.hdc()), flags);
    return canvas.Pixels();
  }

  LauncherSettings saved_;
};

int CountOf(const std::vector<uint32_t>& pixels, uint32_t rgb) {
  int n = 0;
  for (uint32_t p : pixels) n += p == rgb;
  return n;
}

TEST_F(OwnerButtonPixels, PrintEraseAndRedrawGiveTheSamePixels) {
  for (int id : {102, 106, 119}) {
    SCOPED_TRACE(id);
    ButtonHost host(id, L"Configurações");
    ASSERT_TRUE(host.ok());
    const std::vector<uint32_t> printed = Printed(host.button(), WM_PRINT, PRF_CLIENT);
    const std::vector<uint32_t> erased = Printed(host.button(), WM_ERASEBKGND, 0);
    // The parent's owner-draw path: the record Windows would send with WM_DRAWITEM.
    OffscreenCanvas redrawn(190, 40);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = host.button();
    item.hDC = redrawn.hdc();
    item.rcItem = {0, 0, 190, 40};
    DrawOwnerButton(item);
    ASSERT_EQ(printed.size(), 190u * 40u);
    EXPECT_TRUE(printed == erased);
    EXPECT_TRUE(printed == redrawn.Pixels());
    // And it is a button: mostly face, with a label on it.
    const uint32_t face = Rgb(id == 106   ? palette::kAccent
                              : id == 119 ? palette::kSelectedFace
                                          : palette::kButtonFace);
    const int faceCount = CountOf(printed, face);
    EXPECT_GT(faceCount, 190 * 40 / 2);
    EXPECT_LT(faceCount, 190 * 40 - 20);
  }
}

TEST_F(OwnerButtonPixels, StateOfTheButtonWindowReachesThePainting) {
  ButtonHost host(106, L"Jogar");
  ASSERT_TRUE(host.ok());
  EnableWindow(host.button(), FALSE);
  const std::vector<uint32_t> disabled = Printed(host.button());
  EXPECT_EQ(CountOf(disabled, Rgb(palette::kAccent)), 0);
  EXPECT_GT(CountOf(disabled, Rgb(palette::kDisabledFace)), 190 * 40 / 2);
  EnableWindow(host.button(), TRUE);
  SendMessageW(host.button(), BM_SETSTATE, TRUE, 0);
  EXPECT_GT(CountOf(Printed(host.button()), Rgb(palette::kPressedFace)), 190 * 40 / 2);
  SendMessageW(host.button(), BM_SETSTATE, FALSE, 0);
  EXPECT_GT(CountOf(Printed(host.button()), Rgb(palette::kAccent)), 190 * 40 / 2);
  // A style change keeps it owner-drawn: it still paints its own face.
  SendMessageW(host.button(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(GetWindowLongW(host.button(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_GT(CountOf(Printed(host.button()), Rgb(palette::kAccent)), 190 * 40 / 2);
}

TEST_F(OwnerButtonPixels, LanguageButtonsShowTheirFlagAndTheChosenOneIsFramed) {
  struct Case {
    int id;
    uint32_t flagSample;  // a colour the flag must show
  };
  const Case cases[] = {{119, 0x009739}, {120, 0xB22234}, {121, 0xF1BF00}};
  for (float s : {1.0f, 1.5f}) {
    mainWindow.dpiScale = s;  // the buttons' [v] sizes follow the main window's scale
    auto d = [s](float v) { return static_cast<int>(v * s + 0.5f); };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "id " << c.id << " scale " << s);
      ButtonHost host(c.id, L"Português (Brasil)", d(69), d(36));
      ASSERT_TRUE(host.ok());
      OffscreenCanvas canvas(d(69), d(36));
      SendMessageW(host.button(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.hdc()),
                   PRF_CLIENT);
      const uint32_t face = Rgb(c.id == 119 ? palette::kSelectedFace : palette::kButtonFace);
      // Flag at ([9], [9]), [25] x [17]: its colours inside, the face just outside.
      EXPECT_LT(canvas.CountOtherThan(d(9) + 1, d(9) + 1, d(25) - 2, d(17) - 2, c.flagSample),
                (d(25) - 2) * (d(17) - 2) * 85 / 100);
      EXPECT_EQ(canvas.Pixel(d(9) - 2, d(9) + d(17) / 2), face);
      EXPECT_EQ(canvas.Pixel(d(9) + d(25) + 1, d(9) + d(17) / 2), face);
      // The label "PT"/"EN"/"ES" right of the flag, whatever the window text says.
      EXPECT_GT(canvas.CountOtherThan(d(44), d(6), d(25), d(24), face), 10);
      // Only Portuguese is the interface language: its accent frame sits one pixel inside.
      EXPECT_EQ(canvas.Pixel(1, d(18)) == Rgb(palette::kAccent), c.id == 119);
    }
  }
}

TEST_F(OwnerButtonPixels, PaintsLeaveNoObjectBehindAndStillPaintTheSame) {
  // Each paint makes the buffer context and bitmap, the graphics object, brush, font and pen:
  // none of them may outlive it (one left per paint would show 300 times).
  ButtonHost host(106, L"Atualizar", 120, 40);
  ASSERT_TRUE(host.ok());
  const std::vector<uint32_t> first = Printed(host.button());
  OffscreenCanvas canvas(120, 40);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 106;
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = ODS_FOCUS;
  item.hwndItem = host.button();
  item.hDC = canvas.hdc();
  item.rcItem = {0, 0, 120, 40};
  const testing::LeftBehind left = testing::LeftBehindBy([&] { DrawOwnerButton(item); }, 300);
  EXPECT_LT(left.gdiObjects, 30);
  EXPECT_LT(left.heapBlocks, 30);
  const std::vector<uint32_t> focused = canvas.Pixels();
  EXPECT_TRUE(Printed(host.button()) == first);
  // The last of them differs from the first only by the focus frame.
  int differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += first[i] != focused[i];
  EXPECT_GT(differing, 2 * (115 + 35) - 8);
  EXPECT_LE(differing, 2 * (115 + 35) + 4);
  EXPECT_EQ(focused[2 * 120 + 60], Rgb(palette::kFocusFrame));
}

TEST_F(OwnerButtonPixels, WithoutAnOffscreenBitmapItPaintsDirectly) {
  // No bitmap of this size can be made, so the face goes straight onto the given context.
  OffscreenCanvas canvas(120, 60);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 102;
  item.hDC = canvas.hdc();
  item.rcItem = {0, 0, 200000, 200000};
  DrawOwnerButton(item);
  EXPECT_EQ(canvas.CountOtherThan(0, 0, 120, 60, Rgb(palette::kButtonFace)), 0);
  // An empty rectangle paints nothing.
  OffscreenCanvas untouched(50, 20);
  item.hDC = untouched.hdc();
  item.rcItem = {10, 10, 10, 30};
  DrawOwnerButton(item);
  EXPECT_EQ(untouched.CountOtherThan(0, 0, 50, 20, 0), 0);
}

Gdiplus::Image* RedIcon(HWND) {
  static Gdiplus::Bitmap icon(36, 36, PixelFormat32bppARGB);
  static bool painted = [] {
    Gdiplus::Graphics g(&icon);
    g.Clear(Gdiplus::Color(0xFFE02020));
    return true;
  }();
  (void)painted;
  return &icon;
}

TEST_F(OwnerButtonPixels, ClassButtonShowsTheDialogsClassIcon) {
  ButtonHost host(kAccountClassButtonId, L"", 160, 32);
  ASSERT_TRUE(host.ok());
  OffscreenCanvas canvas(160, 32);
  SendMessageW(host.button(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.hdc()), PRF_CLIENT);
  EXPECT_EQ(canvas.CountOtherThan(10, 3, 26, 26, 0xE02020), 26 * 26);
  SetAccountClassIconSource(&RedIcon);
  SendMessageW(host.button(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.hdc()), PRF_CLIENT);
  SetAccountClassIconSource(nullptr);
  EXPECT_EQ(canvas.CountOtherThan(12, 5, 22, 22, 0xE02020), 0);  // icon at (10, 3), 26 x 26
  EXPECT_EQ(canvas.Pixel(40, 16), Rgb(palette::kButtonFace));
}

}  // namespace
}  // namespace lumvik::launcher
