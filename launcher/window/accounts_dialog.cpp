// The saved-accounts dialog's window: opening with its load, the modal loop, creation of the
// controls, and the window procedure. The commands are in accounts_dialog_commands.cpp.
#include "launcher/window/accounts_dialog.h"

#include "launcher/core/window_services.h"
#include "launcher/window/accounts_dialog_commands.h"
#include "launcher/window/accounts_dialog_layout.h"
#include "launcher/window/dialog_geometry.h"
#include "launcher/window/dialog_window.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/owner_buttons.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

namespace layout = accounts_layout;
// The window class registered for the dialog and used to create it.
constexpr wchar_t kClassName[] = L"LumvikAccountsDialog";
// The text and background colours for the edits, the list, the statics and the buttons; the
// background brush comes from the main window.
constexpr COLORREF kControlText = RGB(0xEB, 0xEE, 0xF3);
constexpr COLORREF kControlBackground = RGB(0x26, 0x2E, 0x3A);

// Null until WM_CREATE stores the pointer to the caller's AccountsDialogState.
AccountsDialogState* StateOf(HWND dialog) {
  return reinterpret_cast<AccountsDialogState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// The caption of each button; the list and the edits start with empty text.
std::wstring ControlText(int id) {
  switch (id) {
    case IDC_ACCOUNT_ADD: return Pick(accounts_text::kAdd);
    case IDC_ACCOUNT_REMOVE: return Pick(accounts_text::kRemove);
    case IDC_ACCOUNT_SAVE: return Pick(accounts_text::kSave);
    case IDC_ACCOUNTS_CLOSE: return UiText(L"cancel");
    case IDC_PLAY_WITHOUT_ACCOUNT: return Pick(accounts_text::kPlayWithout);
    case IDC_PLAY_WITH_ACCOUNT: return Pick(accounts_text::kPlayWith);
    default: return {};
  }
}

// Creates one control for each row of layout::kControls. Any kind not switched below stays an
// owner-drawn BUTTON.
void CreateAccountsControls(HWND dialog, const AccountsDialogState& state) {
  for (const layout::ControlRow& row : layout::kControls) {
    const wchar_t* className = L"BUTTON";
    DWORD style = BS_OWNERDRAW;
    switch (row.kind) {
      case layout::ControlKind::kList:
        className = L"LISTBOX";
        style = WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY;
        break;
      case layout::ControlKind::kEdit:
        className = L"EDIT";
        style = WS_BORDER | ES_AUTOHSCROLL;
        break;
      case layout::ControlKind::kPasswordEdit:
        className = L"EDIT";
        style = WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD;
        break;
      case layout::ControlKind::kButton:
        break;
    }
    HWND control = CreateDialogControl(dialog, className, row.id, style, row.rect.x, row.rect.y, row.rect.w,
                                       row.rect.h, ControlText(row.id));
    // A control that cannot be created is skipped, and the remaining rows are still made.
    if (control == nullptr) continue;
    if (row.kind == layout::ControlKind::kEdit || row.kind == layout::ControlKind::kPasswordEdit) {
      SendMessageW(control, EM_SETLIMITTEXT, kMaxAccountText, 0);
    }
    // Rows marked play-mode-only are created but hidden outside play mode.
    if (row.playModeOnly && !state.playMode) ShowWindow(control, SW_HIDE);
  }
}

// The returned brush belongs to the main window, so the dialog must not delete it.
LRESULT ControlColours(HDC dc) {
  SetTextColor(dc, kControlText);
  SetBkColor(dc, kControlBackground);
  return reinterpret_cast<LRESULT>(mainWindow.controlBrush);
}

// Class-menu items and list rows are sized in layout units scaled by the main window's DPI factor.
void MeasureItem(MEASUREITEMSTRUCT& item) {
  const float s = mainWindow.dpiScale;
  if (item.CtlType == ODT_MENU) {
    item.itemWidth = ScaleToPixels(layout::kMenuItemWidth, s);
    item.itemHeight = ScaleToPixels(layout::kMenuItemHeight, s);
  } else {
    item.itemHeight = ScaleToPixels(layout::kListItemHeight, s);
  }
}

// What the owner-drawn class button shows: the icon of the dialog's current class choice.
Gdiplus::Image* ClassButtonIcon(HWND dialog) {
  const AccountsDialogState* state = StateOf(dialog);
  return state != nullptr ? AccountClassIcon(state->classChoice) : nullptr;
}

// Used when loading fails in play mode: yes plays without an account, and no (the default) closes.
AccountChoice AskPlayWithoutAccount() {
  const std::wstring question = Pick(accounts_text::kPlayWithoutQuestion);
  const int answer = ModalMessageBox(mainWindow.hwnd, question, L"Lumvik", MB_YESNO | MB_DEFBUTTON2);
  return answer == IDYES ? kAccountChoicePlayWithout : kAccountChoiceClosed;
}

// Runs until the dialog is destroyed; true with the code when a WM_QUIT ended it.
bool RunAccountsLoop(HWND dialog, const AccountsDialogState& state, WPARAM& quitCode) {
  MSG msg;
  while (!state.closed) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quitCode = msg.wParam;
      return true;
    }
    if (got == -1) return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      DestroyWindow(dialog);
      continue;
    }
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return false;
}

}  // namespace

// Coordinates are in layout units, scaled here; the id is passed as the HMENU. Only the BUTTON
// class (compared without case) gets the owner-draw subclass.
HWND CreateDialogControl(HWND dialog, const wchar_t* className, int id, DWORD style, float x, float y, float w,
                         float h, const std::wstring& text) {
  const float s = mainWindow.dpiScale;
  HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                 ScaleToPixels(x, s), ScaleToPixels(y, s), ScaleToPixels(w, s), ScaleToPixels(h, s),
                                 dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), mainWindow.instance,
                                 nullptr);
  if (control == nullptr) return nullptr;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(mainWindow.uiFont), FALSE);
  if (lstrcmpiW(className, L"BUTTON") == 0) AttachOwnerDrawButton(control);
  return control;
}

// A load failure shows the error; in play mode the user then chooses between playing without an
// account and closing.
AccountChoice OpenAccountsDialog(bool playMode, SavedAccount& chosen) {
  AccountsDialogState state;
  state.playMode = playMode;
  if (!LoadSavedAccounts(AccountsFilePath(), state.accounts)) {
    ShowOperationError(Pick(accounts_text::kLoadFailed));
    return playMode ? AskPlayWithoutAccount() : kAccountChoiceClosed;
  }
  if (playMode && state.accounts.empty()) return kAccountChoicePlayWithout;

  HWND owner = mainWindow.hwnd;
  RegisterDialogClass(kClassName, AccountsDialogProc, mainWindow.instance, owner);
  const RECT frame = DialogWindowRect(owner, layout::kClientWidth, layout::kClientHeight, mainWindow.dpiScale);
  const std::wstring caption = Pick(accounts_text::kCaption);
  // The address of the stack-held state goes in as the create parameter, so the window must be
  // gone before this function returns.
  HWND dialog = CreateWindowExW(kDialogExStyle, kClassName, caption.c_str(), kDialogStyle, frame.left, frame.top,
                                frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                                mainWindow.instance, &state);
  if (dialog == nullptr) return kAccountChoiceClosed;
  UseDarkTitleBar(dialog);
  // The modal scope and the disabled owner hold for the lifetime of the loop.
  ModalUiScope modal;
  DisabledOwner disabledOwner(owner);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(GetDlgItem(dialog, IDC_ACCOUNT_LIST));

  WPARAM quitCode = 0;
  const bool quit = RunAccountsLoop(dialog, state, quitCode);
  // Destroys the window if the loop ended by WM_QUIT or an error while it still existed.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  // The owner is enabled again before any quit message is posted back to the outer loop.
  disabledOwner.Release();
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  // The chosen account is copied out only for kAccountChoicePlayWith.
  if (state.result == kAccountChoicePlayWith) chosen = state.chosen;
  return static_cast<AccountChoice>(state.result);
}

LRESULT CALLBACK AccountsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // Stores the caller's state pointer, then creates the controls and selects the first account,
    // or nothing when the list is empty.
    auto* state = static_cast<AccountsDialogState*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    SetAccountClassIconSource(ClassButtonIcon);
    CreateAccountsControls(dialog, *state);
    FillAccountList(dialog, *state, state->accounts.empty() ? -1 : 0);
    return 0;
  }
  AccountsDialogState* state = StateOf(dialog);
  // Messages that arrive before WM_CREATE (for example WM_NCCREATE) go to the default procedure.
  if (state == nullptr) return DefWindowProcW(dialog, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      PaintAccountsDialog(dialog, dc);
      EndPaint(dialog, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintAccountsDialog(dialog, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      // Erasing is skipped because WM_PAINT and WM_PRINTCLIENT paint the whole client area.
      return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ControlColours(reinterpret_cast<HDC>(wParam));
    case WM_MEASUREITEM:
      MeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // List rows and class-menu items are drawn from the state; every other owner-drawn item is a
      // button.
      if (item->CtlType == ODT_LISTBOX || item->CtlType == ODT_MENU) {
        DrawAccountItem(*item, *state);
      } else {
        DrawOwnerButton(*item);
      }
      return TRUE;
    }
    case WM_COMMAND:
      // The low word carries the control id and the high word the notification code.
      HandleAccountsCommand(dialog, *state, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(dialog);
      return 0;
    case WM_DESTROY:
      // The password edit is emptied before the window goes, and closed then ends RunAccountsLoop.
      SetDlgItemTextW(dialog, IDC_ACCOUNT_PASSWORD, L"");
      state->closed = true;
      return 0;
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

}  // namespace lumvik::launcher
