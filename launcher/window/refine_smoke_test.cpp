/*
 * Runs the refine checks against the live main window and launcher globals (launcherPaths,
 * gameCheck, installState, launcherSettings, mainWindow, workerRun). Each check sets those globals
 * directly, drives the window through its own functions or through sent messages, and reports a
 * result code (0 on success). RunRefineSmokeTest runs them in a fixed order and stops at the first
 * failure. Later checks start from the state earlier ones leave behind: CheckInstallDestination
 * clears the version, source and client flags that CheckMainActionText set, and every checked
 * button is left disabled.
 */
#include "launcher/window/refine_smoke_test.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/build_settings.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/offscreen_canvas.h"
#include "launcher/window/paint_smoke_test.h"
#include "launcher/window/refine_smoke_support.h"
#include "launcher/window/settings_choices.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

using refine::HasVisibleStyle;

// Each button state is printed this many times. The process's GDI object count may then rise by at
// most kGdiGrowthAllowed, so a leak of one object per paint (+120) fails while a small fixed
// growth does not.
constexpr int kRepeatedPaints = 120;
constexpr DWORD kGdiGrowthAllowed = 2;
// The owner-drawn buttons of the main window that the check paints, in its order.
constexpr int kCheckedButtons[] = {IDC_TAB_GAMES,   IDC_TAB_NEWS,     IDC_SETTINGS,     IDC_ACCOUNTS,
                                   IDC_LAUNCHER_UPDATE, IDC_MAIN_ACTION, IDC_GAME_FOLDER, IDC_VERIFY,
                                   IDC_UPDATE,      IDC_CANCEL_RUN,   IDC_PAUSE,        IDC_UI_LANG_PT,
                                   IDC_UI_LANG_EN,  IDC_UI_LANG_ES,   IDC_ARCH_X86,     IDC_ARCH_X64,
                                   IDC_GAME_LANG_PT, IDC_GAME_LANG_EN, IDC_GAME_LANG_ES};

// A control that does not exist counts as not shown, because HasVisibleStyle returns false for a
// null window.
bool Shown(int id) { return HasVisibleStyle(ControlWindow(id)); }

// An address on the update host under the old default path comes back under the current one;
// the same path on another host stays as written.
bool OldUpdateAddressMigrates() {
  // The configuration path is swapped to a scratch file beside it, so ReadConfigValue reads that
  // file. The saved path is put back only after the scratch file is deleted.
  const std::wstring savedConfigPath = launcherPaths.configPath;
  const std::wstring scratch = JoinPath(ParentFolder(savedConfigPath), L"migration-source-test.ini");
  launcherPaths.configPath = scratch;
  const std::wstring host = build::kUpdateHost;
  WritePrivateProfileStringW(L"Update", L"CatalogUrl", (L"https://" + host + L"/lumvikgames/latest.json").c_str(),
                             scratch.c_str());
  // The same host with the old "lumvikgames" path must read back with "lumvikupdates" in its
  // place.
  const bool rewritten =
      ReadConfigValue(L"Update", L"CatalogUrl", L"") == L"https://" + host + L"/lumvikupdates/latest.json";
  // Prefixing "mirror." gives a different host that still contains the update host's name, so a
  // match on a substring of the address would wrongly rewrite it.
  const std::wstring elsewhere = L"https://mirror." + host + L"/lumvikgames/latest.json";
  WritePrivateProfileStringW(L"Update", L"CatalogUrl", elsewhere.c_str(), scratch.c_str());
  const bool kept = ReadConfigValue(L"Update", L"CatalogUrl", L"") == elsewhere;
  // Both results are taken before cleanup, so the scratch file is removed and the path restored
  // whether either check failed or not.
  DeleteFileW(scratch.c_str());
  launcherPaths.configPath = savedConfigPath;
  return rewritten && kept;
}

// An update for the current source with the client installed must make the button read "update" in
// each language. The loop leaves uiLanguage at the last one, "es", which RunRefineSmokeTest
// restores.
int CheckMainActionText() {
  gameCheck.sourceKey = UpdateSourceKey();
  gameCheck.updateAvailable = true;
  gameCheck.availableVersion = L"1.0.0.9";
  installState.clientPresent = true;
  installState.clientInstalled = true;
  for (const wchar_t* language : refine::kLanguages) {
    launcherSettings.uiLanguage = language;
    UpdateMainActionText();
    if (!IsGameUpdateRequired() || GetControlText(IDC_MAIN_ACTION) != UiText(L"update")) {
      return kRefineMainActionUpdate;
    }
  }
  // The stored result belongs to another update source.
  gameCheck.sourceKey = L"another installation";
  // updateAvailable is still true here; only the mismatched source key must turn the button back
  // to "play".
  UpdateMainActionText();
  if (IsGameUpdateRequired() || GetControlText(IDC_MAIN_ACTION) != UiText(L"play")) {
    return kRefineMainActionOtherSource;
  }
  // With the matching source and no update available, only the button text is checked.
  gameCheck.sourceKey = UpdateSourceKey();
  gameCheck.updateAvailable = false;
  UpdateMainActionText();
  if (GetControlText(IDC_MAIN_ACTION) != UiText(L"play")) return kRefineMainActionPlay;
  return 0;
}

// Builds a state with no client, no version and no root. EnterInstallDestinationMode must then
// show the destination page with kDefaultInstallFolder in the edit and "install" on the save
// button.
int CheckInstallDestination() {
  gameCheck.availableVersion.clear();
  gameCheck.sourceKey.clear();
  installState.clientPresent = false;
  installState.clientInstalled = false;
  launcherSettings.root.clear();  // memory only
  EnterInstallDestinationMode();
  if (!mainWindow.installDestinationMode || !mainWindow.settingsPage ||
      GetControlText(IDC_FOLDER_EDIT) != kDefaultInstallFolder || GetControlText(IDC_SAVE) != UiText(L"install")) {
    return kRefineInstallPage;
  }
  // Changing the language keeps a typed folder, and typing chooses nothing yet.
  SetControlText(IDC_FOLDER_EDIT, L"E:\\LumvikGames");
  // Reapplying the texts must leave the typed folder in the edit, and typing alone must not set
  // launcherSettings.root.
  ApplyUiLanguage();
  if (GetControlText(IDC_FOLDER_EDIT) != L"E:\\LumvikGames" || !launcherSettings.root.empty()) {
    return kRefineInstallFolderKept;
  }
  // The volume slider belongs to the normal settings page and must be hidden on the destination
  // page.
  if (Shown(IDC_MUSIC_VOLUME)) return kRefineInstallVolumeShown;
  // Sent to the main window like a real click. Cancel must leave both page modes and still choose
  // no root.
  refine::Click(mainWindow.hwnd, IDC_SETTINGS_CANCEL);
  if (mainWindow.settingsPage || mainWindow.installDestinationMode || !launcherSettings.root.empty()) {
    return kRefineInstallCancel;
  }
  // Reset again whatever cancel did, so the next checks start on the main page with no root.
  launcherSettings.root.clear();
  mainWindow.settingsPage = false;
  ApplyUiLanguage();
  // Without a client the architectures are not offered.
  if (Shown(IDC_ARCH_X86) || Shown(IDC_ARCH_X64)) return kRefineArchitectureShown;
  return 0;
}

// PatBlt with BLACKNESS or WHITENESS as the raster operation fills the whole canvas with that
// colour.
void Fill(const OffscreenCanvas& canvas, DWORD colour) {
  PatBlt(canvas.hdc(), 0, 0, canvas.width(), canvas.height(), colour);
}

// A black background, against the white one of the reference, makes any pixel the button leaves
// unpainted differ.
std::vector<std::uint32_t> Printed(HWND button, const OffscreenCanvas& canvas) {
  Fill(canvas, BLACKNESS);
  SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.hdc()), PRF_CLIENT);
  return canvas.Pixels();  // flushes first
}

// One pass of the button check in the button's present enabled state: printed, erased and
// redrawn after theme and activation changes it paints the same picture, and painting it again
// and again leaks no GDI objects.
bool PaintsTheSameEveryWay(HWND button, const OffscreenCanvas& canvas) {
  HDC dc = canvas.hdc();
  Fill(canvas, WHITENESS);
  SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  const std::vector<std::uint32_t> reference = canvas.Pixels();
  bool same = canvas.Pixel(2, 2) != 0xFFFFFF;  // the button paints its whole face

  // Erasing the background alone, on a black canvas, must already produce the full printed
  // picture.
  Fill(canvas, BLACKNESS);
  SendMessageW(button, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  // Each step is written as `comparison && same`, so its comparison is always evaluated and later
  // steps still run after an earlier mismatch.
  same = canvas.Pixels() == reference && same;
  same = Printed(button, canvas) == reference && same;

  // Theme, composition and activation changes, then a synchronous redraw without erasing. None of
  // these may change what the button prints afterwards.
  SendMessageW(button, WM_THEMECHANGED, 0, 0);
  SendMessageW(button, WM_DWMCOMPOSITIONCHANGED, 0, 0);
  SendMessageW(mainWindow.hwnd, WM_ACTIVATEAPP, FALSE, 0);
  SendMessageW(mainWindow.hwnd, WM_ACTIVATEAPP, TRUE, 0);
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE);
  same = Printed(button, canvas) == reference && same;

  const DWORD objectsBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < kRepeatedPaints; ++i) {
    Fill(canvas, BLACKNESS);
    SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  }
  const DWORD objectsAfter = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // The picture after the 120 repeated prints must also still equal the reference.
  same = canvas.Pixels() == reference && same;
  return same && objectsAfter <= objectsBefore + kGdiGrowthAllowed;
}

// The button stays disabled afterwards.
int CheckOwnerButton(int id) {
  HWND button = ControlWindow(id);
  // The default-button style is set before the style check, so the check also proves that
  // BM_SETSTYLE did not replace BS_OWNERDRAW.
  SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  if (button == nullptr || (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) != BS_OWNERDRAW) {
    return kRefineButtonStyle;
  }
  RECT client{};
  GetClientRect(button, &client);
  // The canvas matches the button's client size. A canvas that cannot be created gives
  // kRefineButtonSection.
  const OffscreenCanvas canvas(client.right, client.bottom);
  if (!canvas.ok()) return kRefineButtonSection;
  // Both passes run before their results are combined, so the button always ends disabled, even
  // when the enabled pass fails.
  EnableControl(id, true);
  const bool enabledSame = PaintsTheSameEveryWay(button, canvas);
  EnableControl(id, false);
  const bool disabledSame = PaintsTheSameEveryWay(button, canvas);
  return enabledSame && disabledSame ? 0 : kRefineButtonPixels;
}

int CheckProgressAndRunEnd() {
  workerRun.overallFraction = 0;
  // The second line's 0 of 100 must reset phaseFraction to 0. Overall must read 0.45, equal to
  // 4500 / 10000 from the last two fields of both lines.
  HandleWorkerLine(L"PROGRESS\ttransfer\t50\t100\tfirst.bin\t50\t10\tfile\t4500\t10000");
  HandleWorkerLine(L"PROGRESS\ttransfer\t0\t100\tsecond.bin\t50\t10\tfile\t4500\t10000");
  if (workerRun.overallFraction != 0.45 || workerRun.phaseFraction != 0) return kRefineProgressFractions;
  // Overall progress reaches 1 only with DONE.
  HandleWorkerLine(L"PROGRESS\tfinalizing\t1\t1\t\t50\t0\t\t9900\t10000");
  if (!(workerRun.overallFraction < 1.0)) return kRefineProgressBeforeDone;

  // Simulates a worker that saw DONE for an install asking for configuration. Its exit must open
  // the settings page and clear both the running flag and configureAfterInstall.
  workerRun.running = true;
  workerRun.doneSeen = true;
  workerRun.configureAfterInstall = true;
  workerRun.installedVersion = L"test";
  SendMessageW(mainWindow.hwnd, WM_WORKER_EXITED, 0, 0);
  if (!mainWindow.settingsPage || workerRun.configureAfterInstall || workerRun.running) return kRefineRunEndSettings;
  // The normal settings page, not the install-destination page.
  if (!Shown(IDC_MUSIC_VOLUME) || !Shown(IDC_DISPLAY_MODE)) return kRefineRunEndNormalPage;
  return 0;
}

}  // namespace

// The four sub-tests run through a list of function pointers. The first nonzero code ends the run
// and is returned.
int RunRefineSmokeTest() {
  if (!OldUpdateAddressMigrates()) return kRefineMigration;
  for (int (*subTest)() : {TestLauncherUpdatePrompts, TestSelfHealth, TestAccountsDialog, TestUpdatePrompt}) {
    if (const int result = subTest(); result != 0) return result;
  }
  // CheckMainActionText leaves the last language it tried in place, so the language is saved
  // around it and restored.
  const std::wstring savedLanguage = launcherSettings.uiLanguage;
  if (const int result = CheckMainActionText(); result != 0) return result;
  launcherSettings.uiLanguage = savedLanguage;
  if (const int result = CheckInstallDestination(); result != 0) return result;
  for (int id : kCheckedButtons) {
    if (const int result = CheckOwnerButton(id); result != 0) return result;
  }
  if (const int result = CheckProgressAndRunEnd(); result != 0) return result;
  // Back to the main page with fresh texts before the paint test.
  mainWindow.settingsPage = false;
  ApplyUiLanguage();
  return RunPaintSmokeTest();
}

}  // namespace lumvik::launcher
