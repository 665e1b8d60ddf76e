// The refine test's dialog parts: the saved-accounts dialog driven through its own window
// procedure (TestAccountsDialog) and the game-update dialog (TestUpdatePrompt). Both are driven
// by sent messages, never by a message loop, and never shown.
#include <set>
#include <string>

#include "launcher/core/launcher_settings.h"
#include "launcher/window/accounts_dialog.h"
#include "launcher/window/dialog_screenshot.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/refine_smoke_support.h"
#include "launcher/window/refine_smoke_test.h"
#include "launcher/window/text_table.h"
#include "launcher/window/update_dialog.h"

namespace lumvik::launcher {
namespace {

using refine::Click;
using refine::ScopedDialog;

// Class that RegisterTestClass registers and CheckAccountsDialog creates its window from; the two
// must name the same class.
constexpr wchar_t kTestClass[] = L"LumvikAccountsTest";
// Synthetic: 15 printable ASCII characters without blanks, quotes or colons.
constexpr wchar_t kSyntheticPassword[] = L"Synth3tic!Pass9";
constexpr wchar_t kGameVersion[] = L"1.0.0.4";
// Compared with the pixel CheckGameUpdateDialog samples near the first dialog's top-left corner.
constexpr std::uint32_t kDialogHeaderColour = 0x11141A;  // RGB(17, 20, 26)

// Rounds to the nearest pixel: at dpiScale 1.25, Scaled(5) is int(6.75) = 6 and Scaled(820) is
// int(1025.5) = 1025; at dpiScale 0 every result is 0.
int Scaled(float value) { return static_cast<int>(value * mainWindow.dpiScale + 0.5f); }

// Every class with an icon of its own must load it; the small-logo stand-in does not count.
bool ClassIconsLoad() {
  // Two indices returning the same image fail, because insert then reports no new element.
  std::set<Gdiplus::Image*> seen;
  for (int index : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
    Gdiplus::Image* icon = AccountClassIcon(index);
    if (icon == nullptr || icon == mainWindow.smallLogo.get() || !seen.insert(icon).second) return false;
  }
  return true;
}

// A window of this class runs AccountsDialogProc, so the check drives the dialog's own handling
// under a class name of its own.
void RegisterTestClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = AccountsDialogProc;
  windowClass.hInstance = mainWindow.instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kTestClass;
  RegisterClassExW(&windowClass);  // a second registration simply fails
}

// Adds an account past the dialog's save path so that the list picture has several rows;
// classIndex must be a valid index into AccountClassLabels().
void AppendOtherAccount(AccountsDialogState& state, int classIndex) {
  SavedAccount account;
  account.login = L"synthetic_other";
  account.description = AccountClassLabels()[static_cast<size_t>(classIndex)] + L" \u00B7 Lumvik";
  account.classIndex = classIndex;
  state.accounts.push_back(account);
  account.password.Clear();
}

// The dialog's painting, then each visible child in child order at its place.
void SaveAccountsPicture(HWND dialog, const std::wstring& path) {
  RECT client{};
  GetClientRect(dialog, &client);
  OffscreenCanvas canvas(client.right, client.bottom);
  if (!canvas.ok()) return;  // nothing to write from a missing section
  PaintAccountsDialog(dialog, canvas.hdc());
  // Walks the children in z-order, skips hidden ones and prints each over what came before.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!refine::HasVisibleStyle(child)) continue;
    PrintChildAtPlace(dialog, child, canvas.hdc(), WM_PRINT, PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
  }
  // Its result is not looked at, so an unwritable path changes no return code.
  WriteScreenshotFile(path, canvas);
}

// Saves twice, lists four accounts, writes a picture and clicks Play-with; it returns 0 or the
// first failing step's code, and ScopedDialog destroys the window on every return.
int CheckAccountsDialog(const std::wstring& language, const std::wstring& pictureConfigPath) {
  AccountsDialogState state;
  state.playMode = true;
  // After the state, so that the dialog, which points to it, always goes first.
  const ScopedDialog dialog(CreateWindowExW(0, kTestClass, L"Test", WS_POPUP | WS_CLIPCHILDREN, 0, 0, Scaled(820),
                                            Scaled(530), mainWindow.hwnd, nullptr, mainWindow.instance, &state));
  if (!dialog) return kAccountsDialogMissing;
  HWND d = dialog.get();

  SetDlgItemTextW(d, IDC_ACCOUNT_LOGIN, L"synthetic_test");
  SetDlgItemTextW(d, IDC_ACCOUNT_PASSWORD, kSyntheticPassword);
  SetDlgItemTextW(d, IDC_ACCOUNT_DESCRIPTION, L"Conta de teste");
  state.classChoice = 3;
  Click(d, IDC_ACCOUNT_SAVE);
  // The first save must add exactly one account and empty the password edit; a class without the
  // dialog's procedure saves nothing and stops here.
  if (state.accounts.size() != 1 || !ReadDialogText(d, IDC_ACCOUNT_PASSWORD).empty()) return kAccountsFirstSave;

  // Saved again with the password edit empty: the stored password stays.
  SetDlgItemTextW(d, IDC_ACCOUNT_DESCRIPTION, L"Teste de edi\u00E7\u00E3o");
  Click(d, IDC_ACCOUNT_SAVE);
  // Emptiness is tested first so that accounts[0] is read only when it exists.
  if (state.accounts.empty() || state.accounts[0].password.view() != kSyntheticPassword) return kAccountsPasswordKept;

  for (int classIndex : {1, 4, 11}) AppendOtherAccount(state, classIndex);
  // Rebuilds the list from state, which AppendOtherAccount changed behind the dialog's back.
  FillAccountList(d, state, 0);
  // pictureConfigPath is the path saved before the scratch folder was chosen, so pictures land
  // beside the configuration.
  SaveAccountsPicture(d, refine::PicturePath(pictureConfigPath, L"accounts-" + language + L".bmp"));

  Click(d, IDC_PLAY_WITH_ACCOUNT);
  // The chosen account must be the one saved through the edits, not an appended "synthetic_other".
  if (!state.closed || state.result != kAccountChoicePlayWith || state.chosen.login != L"synthetic_test") {
    return kAccountsPlayWith;
  }
  state.chosen.password.Clear();
  return 0;
}

// The first dialog lives in its own block, so it is destroyed before the second is made and
// answered Yes.
int CheckGameUpdateDialog(const std::wstring& language) {
  {
    UpdateDialogModel model;
    model.title = LookupText(language, L"newUpdateTitle");
    model.version = kGameVersion;
    const ScopedDialog dialog(CreateUpdateDialogWindow(model));
    if (!dialog) return kUpdatePromptMissing;
    RECT client{};
    GetClientRect(dialog.get(), &client);
    OffscreenCanvas canvas(client.right, client.bottom);
    // Returning here still destroys the dialog, since ScopedDialog is in scope.
    if (!canvas.ok()) return kUpdatePromptSection;
    HDC dc = canvas.hdc();
    SendMessageW(dialog.get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    for (int id : {IDC_DIALOG_YES, IDC_DIALOG_NO}) {
      HWND button = GetDlgItem(dialog.get(), id);
      if (button != nullptr) PrintChildAtPlace(dialog.get(), button, dc, WM_PRINTCLIENT, PRF_CLIENT);
    }
    // Five scaled pixels in from the corner, e.g. 6 at dpiScale 1.25.
    const int p = Scaled(5);
    const std::uint32_t header = canvas.Pixel(p, p);  // flushes first
    // Written before the checks below, so a failing run still leaves its picture; the write's
    // result changes no return code.
    WriteScreenshotFile(refine::PicturePath(launcherPaths.configPath, L"update-dialog-" + language + L".bmp"), canvas);
    Click(dialog.get(), IDC_DIALOG_NO);
    if (header != kDialogHeaderColour || !model.done || model.result != IDC_DIALOG_NO) return kUpdatePromptNo;
  }
  UpdateDialogModel model;
  model.title = LookupText(language, L"updateRequiredTitle");
  model.version = kGameVersion;
  const ScopedDialog dialog(CreateUpdateDialogWindow(model));
  if (!dialog) return kUpdatePromptSecondMissing;
  Click(dialog.get(), IDC_DIALOG_YES);
  if (!model.done || model.result != IDC_DIALOG_YES) return kUpdatePromptYes;
  return 0;
}

}  // namespace

// The scratch path keeps account saves out of the configuration folder; the path and language are
// put back only after a passing run.
int TestAccountsDialog() {
  const std::wstring savedConfigPath = launcherPaths.configPath;
  const std::wstring savedLanguage = launcherSettings.uiLanguage;
  // Every save of the dialog writes "accounts.dat" into this scratch folder.
  launcherPaths.configPath =
      JoinPath(JoinPath(ParentFolder(savedConfigPath), L"accounts-ui-test-" + std::to_wstring(GetTickCount64())),
               L"launcher.ini");
  // Checked before any window exists, so this failure has nothing to destroy.
  if (!ClassIconsLoad()) return kAccountsClassIcons;
  RegisterTestClass();
  for (const wchar_t* language : refine::kLanguages) {
    launcherSettings.uiLanguage = language;
    if (const int result = CheckAccountsDialog(language, savedConfigPath); result != 0) return result;
  }
  launcherPaths.configPath = savedConfigPath;
  launcherSettings.uiLanguage = savedLanguage;
  return 0;
}

// Leaves the configuration path alone, so its pictures go beside the configuration; the language
// is put back after a passing run.
int TestUpdatePrompt() {
  const std::wstring savedLanguage = launcherSettings.uiLanguage;
  for (const wchar_t* language : refine::kLanguages) {
    launcherSettings.uiLanguage = language;
    if (const int result = CheckGameUpdateDialog(language); result != 0) return result;
  }
  launcherSettings.uiLanguage = savedLanguage;
  return 0;
}

}  // namespace lumvik::launcher
