// The layout of the main window's controls for the current page and state, the interface
// texts, and the window's implementation of the core's window services.
#include "launcher/core/client_folder.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/folder_picker.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/news_cards.h"
#include "launcher/window/update_dialog.h"
#include "launcher/window/settings_page.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

// The 16 controls of the settings page, and those of them that install-destination mode hides.
constexpr int kSettingsControls[] = {IDC_FOLDER_EDIT,  IDC_BROWSE,       IDC_RESOLUTION,   IDC_DISPLAY_MODE,
                                     IDC_VSYNC,        IDC_GAME_LANG_PT, IDC_GAME_LANG_EN, IDC_GAME_LANG_ES,
                                     IDC_SAVE,         IDC_SETTINGS_CANCEL, IDC_OPEN_FOLDER, IDC_MUSIC_VOLUME,
                                     IDC_SOUND_VOLUME, IDC_AMBIENT_VOLUME, IDC_MUSIC_TOGGLE, IDC_SOUND_TOGGLE};
// The 12 settings controls hidden in install-destination mode. Of the page's 16 controls, only the
// folder edit, Browse, Save and the settings Cancel button remain.
constexpr int kHiddenForInstall[] = {IDC_RESOLUTION,   IDC_DISPLAY_MODE, IDC_VSYNC,          IDC_GAME_LANG_PT,
                                     IDC_GAME_LANG_EN, IDC_GAME_LANG_ES, IDC_OPEN_FOLDER,    IDC_MUSIC_VOLUME,
                                     IDC_SOUND_VOLUME, IDC_AMBIENT_VOLUME, IDC_MUSIC_TOGGLE, IDC_SOUND_TOGGLE};
// Locked while a worker run, a launcher download or the hand-off goes.
constexpr int kLockedWhileBusy[] = {IDC_ARCH_X86,     IDC_ARCH_X64,     IDC_SETTINGS,       IDC_GAME_FOLDER,
                                    IDC_BROWSE,       IDC_FOLDER_EDIT,  IDC_SAVE,           IDC_GAME_LANG_PT,
                                    IDC_GAME_LANG_EN, IDC_GAME_LANG_ES, IDC_MUSIC_VOLUME,   IDC_SOUND_VOLUME,
                                    IDC_AMBIENT_VOLUME, IDC_MUSIC_TOGGLE, IDC_SOUND_TOGGLE};

// Once the download is ready the button offers a restart, and until then an update. PickText
// supplies one text for each interface language.
std::wstring LauncherUpdateButtonText() {
  return selfUpdate.ready ? PickText(L"Reiniciar launcher", L"Restart launcher", L"Reiniciar launcher")
                          : PickText(L"Atualizar launcher", L"Update launcher", L"Actualizar launcher");
}

// A catalog URL on its own is enough. A manifest URL counts only together with its SHA256. The
// empty default makes a missing key count as unset.
bool UpdateSourceConfigured() {
  return !ReadConfigValue(L"Update", L"CatalogUrl", L"").empty() ||
         (!ReadConfigValue(L"Update", L"ManifestUrl", L"").empty() &&
          !ReadConfigValue(L"Update", L"SHA256", L"").empty());
}

// All rectangles are in logical units, and PlaceControl scales them. Controls whose x is computed
// from w or whose y is computed from h follow the right or bottom edge, and the rest stay fixed
// from the top-left. At w = 1200 the main action starts at x = 852.
void PlaceAll(int w, int h) {
  PlaceControl(IDC_LAUNCHER_UPDATE, w - 430, 101, 175, 30);
  PlaceControl(IDC_ACCOUNTS, 616, 19, 130, 33);
  PlaceControl(IDC_TAB_GAMES, 211, 19, 94, 33);
  PlaceControl(IDC_TAB_NEWS, 320, 19, 120, 33);
  PlaceControl(IDC_SETTINGS, 451, 19, 150, 33);
  // The three interface-language buttons are 69 wide and 77 apart. At w = 1200 they start at x =
  // 951, 1028 and 1105, so the last one ends 26 units from the edge.
  for (int i = 0; i < 3; ++i) PlaceControl(IDC_UI_LANG_PT + i, w - 249 + 77 * i, 18, 69, 36);
  PlaceControl(IDC_ARCH_X86, w - 348, 257, 135, 34);
  PlaceControl(IDC_ARCH_X64, w - 205, 257, 135, 34);
  PlaceControl(IDC_MAIN_ACTION, w - 348, 303, 278, 57);
  PlaceControl(IDC_GAME_FOLDER, w - 241, 101, 191, 30);
  // Update and Pause share one rectangle, and so do Verify and Cancel. LayoutMainControls shows
  // only one of each pair, depending on workerRun.running.
  PlaceControl(IDC_UPDATE, w - 301, h - 49, 125, 32);
  PlaceControl(IDC_VERIFY, w - 166, h - 49, 140, 32);
  PlaceControl(IDC_PAUSE, w - 301, h - 49, 125, 32);
  PlaceControl(IDC_CANCEL_RUN, w - 166, h - 49, 140, 32);
  // The folder edit stretches with the width. At w = 1200 it spans 948 units from x = 36 to 984,
  // and Browse starts at 1005.
  PlaceControl(IDC_FOLDER_EDIT, 36, 293, w - 252, 34);
  PlaceControl(IDC_BROWSE, w - 195, 293, 157, 34);
  PlaceControl(IDC_RESOLUTION, 36, 401, 262, 230);
  PlaceControl(IDC_DISPLAY_MODE, 330, 401, 285, 230);
  PlaceControl(IDC_VSYNC, 655, 400, 220, 35);
  PlaceControl(IDC_GAME_LANG_PT, 36, 599, 82, 38);
  PlaceControl(IDC_GAME_LANG_EN, 126, 599, 82, 38);
  PlaceControl(IDC_GAME_LANG_ES, 216, 599, 82, 38);
  PlaceControl(IDC_SAVE, w - 230, h - 114, 193, 42);
  PlaceControl(IDC_SETTINGS_CANCEL, w - 378, h - 114, 130, 42);
  PlaceControl(IDC_OPEN_FOLDER, w - 190, 334, 154, 31);
  PlaceControl(IDC_MUSIC_TOGGLE, 330, 447, 166, 30);
  PlaceControl(IDC_SOUND_TOGGLE, 508, 447, 176, 30);
  PlaceControl(IDC_MUSIC_VOLUME, 36, 516, 262, 32);
  PlaceControl(IDC_SOUND_VOLUME, 330, 516, 262, 32);
  PlaceControl(IDC_AMBIENT_VOLUME, 624, 516, 280, 32);
}

// The core reaches the window only through these overrides. Each one forwards to the window's free
// functions or reads or writes mainWindow, launcherSettings and related state directly.
class Services : public WindowServices {
 public:
  void ShowOperationError(const std::wstring& message) override { ShowOperationErrorBox(message); }
  void LayoutControls() override { LayoutMainControls(); }
  void InvalidateStatusAreas() override { InvalidateStatusAreasNow(); }
  void UpdateMainActionText() override { UpdateMainActionTextNow(); }
  std::wstring Text(std::wstring_view key) override { return UiText(key); }
  HWND MainWindowHandle() override { return mainWindow.hwnd; }
  void SetStatusText(const std::wstring& text) override { mainWindow.statusText = text; }
  void SetControlText(int id, const std::wstring& text) override { launcher::SetControlText(id, text); }
  void EnableControl(int id, bool enabled) override { launcher::EnableControl(id, enabled); }
  void ShowControl(int id, bool shown) override { launcher::ShowControl(id, shown); }
  bool HasAnyClient() override { return launcher::HasAnyClient(launcherSettings.root); }
  bool IsSettingsPageShown() override { return mainWindow.settingsPage; }
  void LeaveSettingsPage() override { launcher::LeaveSettingsPage(); }
  void OpenSettingsPage() override { launcher::OpenSettingsPage(); }
  void ApplyUiLanguage() override { launcher::ApplyUiLanguage(); }
  bool IsModalOpen() override { return mainWindow.modalOpen(); }
  // These change the same counter that ModalUiScope uses, so every BeginModal call needs a
  // matching EndModal.
  void BeginModal() override { ++mainWindow.modalDepth; }
  void EndModal() override { --mainWindow.modalDepth; }
  int RunGameUpdateDialog(bool beforePlay) override { return launcher::RunGameUpdateDialog(beforePlay); }
  // Calls that come before the window exists or after its handle is cleared do nothing.
  void KillCloseTimer() override {
    if (mainWindow.hwnd != nullptr) KillTimer(mainWindow.hwnd, TIMER_CLOSE_KILL);
  }
  void DestroyMainWindow() override {
    if (mainWindow.hwnd != nullptr) DestroyWindow(mainWindow.hwnd);
  }
  int RunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts) override {
    return launcher::RunLauncherUpdateDialog(texts);
  }
  // This invalidates the same areas as InvalidateStatusAreas.
  void InvalidateProgressStrip() override { InvalidateStatusAreasNow(); }
  // The result is true only when all three images exist and report Gdiplus::Ok. A null image
  // counts as not ready.
  bool EmbeddedImagesReady() override {
    bool ready = true;
    // Each status is read (and so reset) even after a failure.
    for (Gdiplus::Image* image : {mainWindow.bannerImage.get(), mainWindow.smallLogo.get(), mainWindow.largeLogo.get()}) {
      if (image == nullptr || image->GetLastStatus() != Gdiplus::Ok) ready = false;
    }
    return ready;
  }
  bool HasControl(int id) override { return ControlWindow(id) != nullptr; }
  // The box has no owner and doesn't go through ModalMessageBox, so it leaves modalDepth
  // unchanged.
  void ShowWarningBox(const std::wstring& caption, const std::wstring& message) override {
    MessageBoxW(nullptr, message.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  }
  std::wstring PickFolder(HWND owner, const std::wstring& initialFolder) override {
    return ShowFolderPicker(owner, initialFolder);
  }
};

}  // namespace

// The function-local static is built on the first call and shared for the rest of the process.
// C++11 makes that first construction thread-safe.
WindowServices& MainWindowServices() {
  static Services services;
  return services;
}

// An update takes priority only when the client is present. A present client that isn't installed
// and needs no update gets the install text.
void UpdateMainActionTextNow() {
  const wchar_t* key = installState.clientPresent && IsGameUpdateRequired() ? L"update"
                       : installState.clientInstalled                        ? L"play"
                                                                             : L"install";
  SetControlText(IDC_MAIN_ACTION, UiText(key));
}

// The logical client size is recomputed from the device size, then every control is placed, and
// then visibility and enabled state are set. Nothing happens before the window exists.
void LayoutMainControls() {
  if (mainWindow.hwnd == nullptr) return;
  RECT client{};
  GetClientRect(mainWindow.hwnd, &client);
  // The result is truncated. At scale 1.5 a client 1801 pixels wide gives 1200.67, which is stored
  // as 1200.
  mainWindow.clientWidth = static_cast<int>((client.right - client.left) / mainWindow.dpiScale);
  mainWindow.clientHeight = static_cast<int>((client.bottom - client.top) / mainWindow.dpiScale);
  const int w = mainWindow.clientWidth;
  const int h = mainWindow.clientHeight;
  const bool running = workerRun.running;
  // running decides which footer pair is visible. busy also covers the launcher's own download and
  // hand-off, and it only disables controls.
  const bool busy = running || selfUpdate.downloading || selfUpdate.handoffRunning;
  const bool settings = mainWindow.settingsPage;
  const bool install = mainWindow.installDestinationMode;

  PlaceAll(w, h);
  ShowControl(IDC_LAUNCHER_UPDATE,
              selfUpdate.available || selfUpdate.downloading || selfUpdate.handoffRunning || selfUpdate.ready);
  SetControlText(IDC_LAUNCHER_UPDATE, LauncherUpdateButtonText());
  EnableControl(IDC_LAUNCHER_UPDATE, !busy && !settings);
  EnableControl(IDC_ACCOUNTS, !busy);

  // The whole settings page is shown or hidden first, and install-destination mode then hides its
  // subset. The order matters, because hiding first would be undone by the loop.
  for (int id : kSettingsControls) ShowControl(id, settings);
  if (install) {
    for (int id : kHiddenForInstall) ShowControl(id, false);
  }
  // This runs before the architecture buttons read installState.clientPresent.
  RefreshInstallState();
  ShowControl(IDC_MAIN_ACTION, !settings);
  ShowControl(IDC_GAME_FOLDER, !settings);
  ShowControl(IDC_ARCH_X86, !settings && installState.clientPresent);
  ShowControl(IDC_ARCH_X64, !settings && installState.clientPresent);

  // Update and Verify stay hidden in install-destination mode even when a run isn't going.
  ShowControl(IDC_UPDATE, !running && !install);
  ShowControl(IDC_VERIFY, !running && !install);
  ShowControl(IDC_CANCEL_RUN, running);
  ShowControl(IDC_PAUSE, running);
  UpdatePauseControls();

  for (int id : kLockedWhileBusy) EnableControl(id, !busy);
  // installState is read again here just before the main action's text is derived from it.
  RefreshInstallState();
  UpdateMainActionTextNow();
  EnableControl(IDC_MAIN_ACTION, !busy);
  // A run needs the window to be idle, an update source to be configured and a game folder to be
  // chosen. Without these, Update and Verify stay visible but disabled.
  const bool runsPossible = !busy && UpdateSourceConfigured() && !launcherSettings.root.empty();
  EnableControl(IDC_UPDATE, runsPossible);
  EnableControl(IDC_VERIFY, runsPossible);
  // The whole client is invalidated without erasing, and PaintMainWindow repaints everything
  // double-buffered.
  InvalidateRect(mainWindow.hwnd, nullptr, FALSE);
}

void ApplyUiLanguage() {
  const std::wstring& language = launcherSettings.uiLanguage;
  // Any language other than en or es gets the Portuguese text.
  SetControlText(IDC_ACCOUNTS, language == L"en" ? L"Accounts" : language == L"es" ? L"Cuentas" : L"Contas");
  SetControlText(IDC_TAB_GAMES, UiText(L"games"));
  SetControlText(IDC_TAB_NEWS, UiText(L"news"));
  SetControlText(IDC_SETTINGS, UiText(L"settings"));
  SetControlText(IDC_MAIN_ACTION, UiText(L"play"));  // corrected by the layout
  SetControlText(IDC_GAME_FOLDER, UiText(launcherSettings.root.empty() ? L"locate" : L"gameFolder"));
  SetControlText(IDC_UPDATE, UiText(L"update"));
  SetControlText(IDC_VERIFY, UiText(L"verify"));
  SetControlText(IDC_CANCEL_RUN, UiText(L"cancel"));
  SetControlText(IDC_BROWSE, UiText(L"browse"));
  // In install-destination mode the Save button reads as an install button.
  SetControlText(IDC_SAVE, UiText(mainWindow.installDestinationMode ? L"install" : L"save"));
  SetControlText(IDC_SETTINGS_CANCEL, UiText(L"cancel"));
  // A check mark is appended while vertical sync is on.
  SetControlText(IDC_VSYNC, UiText(L"vsync") + (mainWindow.video.verticalSync ? L"  \u2713" : L""));
  SetControlText(IDC_OPEN_FOLDER, UiText(L"openFolder"));
  // Language names appear in their own language on both sets of buttons and are not translated.
  SetControlText(IDC_UI_LANG_PT, L"Portugu\u00EAs (Brasil)");
  SetControlText(IDC_GAME_LANG_PT, L"Portugu\u00EAs (Brasil)");
  SetControlText(IDC_UI_LANG_EN, L"English");
  SetControlText(IDC_GAME_LANG_EN, L"English");
  SetControlText(IDC_UI_LANG_ES, L"Espa\u00F1ol");
  SetControlText(IDC_GAME_LANG_ES, L"Espa\u00F1ol");
  SetControlText(IDC_MUSIC_TOGGLE, UiText(mainWindow.audio.enableMusic ? L"musicOn" : L"musicOff"));
  SetControlText(IDC_SOUND_TOGGLE, UiText(mainWindow.audio.enableSound ? L"soundOn" : L"soundOff"));
  SetControlText(IDC_ARCH_X86, L"32 bits");
  SetControlText(IDC_ARCH_X64, L"64 bits");
  InvalidateChoiceButtons();
  // The cards are reloaded on every call. The news tab reads them from the content INI file, and
  // otherwise the built-in guides are used, both in the interface language.
  mainWindow.cards = mainWindow.newsTab ? LoadNews(launcherPaths.contentIniPath, language) : BuiltInGuides(language);
  // The status line shows the game folder, or the folder-required message when no folder is set.
  mainWindow.statusText = launcherSettings.root.empty() ? UiText(L"folderRequired") : launcherSettings.root;
  LayoutMainControls();
}

}  // namespace lumvik::launcher
