/*
 * Runs the settings page on top of the globals mainWindow, launcherSettings and workerRun.
 * LoadSettingsPage copies a client folder's values into mainWindow.video, mainWindow.audio and
 * pendingGameLanguage and shows them. Toggles and trackbars change those values at once, while the
 * two combos are read only on save. Save has two paths. In normal mode SaveSettingsPage writes the
 * client's files, then the launcher settings. In install-destination mode InstallIntoChosenFolder
 * prepares the typed folder, stores it as root and starts a worker run. HandleSettingsCommand
 * routes button ids to these paths and reports whether it handled the id.
 */
#include "launcher/window/settings_page.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "launcher/core/client_folder.h"
#include "launcher/core/client_settings.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_run.h"
#include "launcher/core/worker_run_state.h"
#include "launcher/window/main_window_helpers.h"
#include "launcher/window/main_window_state.h"
#include "launcher/window/settings_choices.h"
#include "launcher/window/test_hooks_window.h"
#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

// TRUE makes the trackbar redraw at its new position.
void SetTrackbar(int id, std::int32_t position) {
  SendMessageW(ControlWindow(id), TBM_SETPOS, TRUE, position);
}
std::int32_t TrackbarPosition(int id) {
  return static_cast<std::int32_t>(SendMessageW(ControlWindow(id), TBM_GETPOS, 0, 0));
}
// Returns CB_GETCURSEL's result as is, -1 when nothing is selected. The selection mappers treat -1
// as keep the size or windowed.
int ComboSelection(int id) { return static_cast<int>(SendMessageW(ControlWindow(id), CB_GETCURSEL, 0, 0)); }

// An empty path is refused before GetFileAttributesW is asked about it.
bool IsExistingFolder(const std::wstring& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void ShowVsync() { SetControlText(IDC_VSYNC, VsyncLabel(UiText(L"vsync"), mainWindow.video.verticalSync)); }
void ShowMusicToggle() { SetControlText(IDC_MUSIC_TOGGLE, UiText(MusicToggleKey(mainWindow.audio.enableMusic))); }
void ShowSoundToggle() { SetControlText(IDC_SOUND_TOGGLE, UiText(SoundToggleKey(mainWindow.audio.enableSound))); }

std::vector<std::wstring> DisplayModeTexts() {
  std::vector<std::wstring> texts;
  for (std::wstring_view key : kDisplayModeKeys) texts.push_back(UiText(key));
  return texts;
}

// The open-folder button. A root kept as read may name a file, which "open" would run, so
// only an existing folder is opened.
void OpenGameFolder() {
  const std::wstring& root = launcherSettings.root;
  if (!IsExistingFolder(root)) return;
  if (OpenFolderThroughHook(root)) return;
  ShellExecuteW(mainWindow.hwnd, L"open", root.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The client's values and language first: a failure there leaves the configuration untouched.
bool SaveClientValues(const std::wstring& folder) {
  VideoSettings fileVideo;
  AudioSettings fileAudio;
  std::wstring error;
  // The client's file is rewritten only when it cannot be read or its values differ from the
  // page's. The language is saved in every case.
  const bool read = ReadVideoSettings(folder, fileVideo, error) && ReadAudioSettings(folder, fileAudio, error);
  if (!read || !SameClientValues(fileVideo, fileAudio, mainWindow.video, mainWindow.audio)) {
    if (!SaveGameSettings(folder, mainWindow.video, &mainWindow.audio, error)) {
      ShowOperationError(error);
      return false;
    }
  }
  if (!SaveClientLanguage(folder, mainWindow.pendingGameLanguage, error)) {
    ShowOperationError(error);
    return false;
  }
  return true;
}

void SaveSettingsPage() {
  // A folder text that canonicalises to nothing stops the save with an error, and nothing is
  // written.
  const std::wstring folder = CanonicalClientRoot(GetControlText(IDC_FOLDER_EDIT));
  if (folder.empty()) {
    ShowOperationError(UiText(L"folderRequired"));
    return;
  }
  // Another folder typed in: what is saved are that folder's own values.
  if (folder != mainWindow.settingsFolder) LoadSettingsPage(folder);
  ApplyResolutionSelection(ComboSelection(IDC_RESOLUTION), mainWindow.video);
  mainWindow.video.screenMode = ScreenModeFromSelection(ComboSelection(IDC_DISPLAY_MODE));
  // Without a client nothing is written to the folder, but it still becomes the root. A failed
  // client write returns with the page still open.
  if (HasAnyClient(folder) && !SaveClientValues(folder)) return;
  launcherSettings.root = folder;
  launcherSettings.gameLanguage = mainWindow.pendingGameLanguage;
  if (!StoreLauncherSettings()) return;
  mainWindow.settingsPage = false;
  ApplyUiLanguage();
  mainWindow.statusText = UiText(L"configurationSaved");
  InvalidateRect(mainWindow.hwnd, nullptr, FALSE);
}

void InstallIntoChosenFolder() {
  const std::wstring text = GetControlText(IDC_FOLDER_EDIT);
  // Only text that is absolute on its own reaches the preparation step; relative forms are refused
  // with an error.
  if (!IsAbsoluteFolderText(text)) {
    ShowOperationError(UiText(L"absoluteGameFolder"));
    return;
  }
  // The root stored is the one the preparation resolved and write-tested: resolving the typed
  // text again could name another folder by now (a link swapped in meanwhile).
  std::wstring root, error;
  if (!PrepareInstallDestination(text, root, error)) {
    ShowOperationError(UiText(L"installDestinationFailed") + L"\n\n" + error);
    return;
  }
  RunInstallPreparedHook();
  const std::wstring oldRoot = launcherSettings.root;
  launcherSettings.root = root;
  // On a failed store the previous root is put back, so memory keeps the value that was stored
  // before.
  if (!StoreLauncherSettings()) {
    launcherSettings.root = oldRoot;
    return;
  }
  // Both page modes are left and the texts reapplied before the worker run starts.
  mainWindow.settingsPage = false;
  mainWindow.installDestinationMode = false;
  ApplyUiLanguage();
  StartWorkerRun(false, true);
}

void ChooseArchitecture(int id) {
  // Ignored while a run is active. A failed store restores the old architecture, and the texts are
  // refreshed either way.
  if (workerRun.running) return;
  const std::wstring old = launcherSettings.architecture;
  launcherSettings.architecture = id == IDC_ARCH_X86 ? L"x86" : L"x64";
  if (!StoreLauncherSettings()) launcherSettings.architecture = old;
  ApplyUiLanguage();
}

void ChooseGameLanguage(int id) {
  if (workerRun.running) return;
  // Any id other than PT or EN selects "es". The choice stays pending until a save stores it.
  mainWindow.pendingGameLanguage = id == IDC_GAME_LANG_PT ? L"pt" : id == IDC_GAME_LANG_EN ? L"en" : L"es";
  InvalidateChoiceButtons();
}

}  // namespace

void OpenSettingsPage() {
  // The mode flags and folder text are set before ApplyUiLanguage, and the values are loaded after
  // it.
  mainWindow.installDestinationMode = false;
  mainWindow.settingsPage = true;
  SetControlText(IDC_FOLDER_EDIT, launcherSettings.root);
  ApplyUiLanguage();
  LoadSettingsPage(launcherSettings.root);
}

void EnterInstallDestinationMode() {
  mainWindow.installDestinationMode = true;
  mainWindow.settingsPage = true;
  // An existing root is offered as is; only an empty root gets kDefaultInstallFolder.
  SetControlText(IDC_FOLDER_EDIT, launcherSettings.root.empty() ? kDefaultInstallFolder : launcherSettings.root);
  ApplyUiLanguage();
}

void LoadSettingsPage(const std::wstring& folder) {
  mainWindow.settingsFolder = folder;
  // Reset to defaults before reading, so a folder whose files cannot be read shows defaults. Read
  // errors are ignored here, and the language falls back to the launcher's own.
  mainWindow.video = VideoSettings{};
  mainWindow.audio = AudioSettings{};
  std::wstring language = launcherSettings.gameLanguage;
  if (!folder.empty()) {
    std::wstring error, fromClient;
    ReadVideoSettings(folder, mainWindow.video, error);
    ReadAudioSettings(folder, mainWindow.audio, error);
    if (ReadClientLanguage(folder, fromClient, error)) language = fromClient;
  }
  FillCombo(IDC_RESOLUTION, ResolutionTexts(mainWindow.video), ResolutionIndex(mainWindow.video));
  FillCombo(IDC_DISPLAY_MODE, DisplayModeTexts(), mainWindow.video.screenMode);
  mainWindow.pendingGameLanguage = language;
  InvalidateChoiceButtons();
  ShowVsync();
  SetTrackbar(IDC_MUSIC_VOLUME, mainWindow.audio.music);
  SetTrackbar(IDC_SOUND_VOLUME, mainWindow.audio.sound);
  SetTrackbar(IDC_AMBIENT_VOLUME, mainWindow.audio.envSound);
  ShowMusicToggle();
  ShowSoundToggle();
  // Value controls can be changed only when the folder holds a client and no run is active.
  const bool editable = HasAnyClient(folder) && !workerRun.running;
  for (int id : {IDC_RESOLUTION, IDC_DISPLAY_MODE, IDC_VSYNC, IDC_MUSIC_VOLUME, IDC_SOUND_VOLUME, IDC_AMBIENT_VOLUME,
                 IDC_MUSIC_TOGGLE, IDC_SOUND_TOGGLE}) {
    EnableControl(id, editable);
  }
}

void BrowseGameFolder() {
  // On the page the picker starts from the typed text, elsewhere from the saved root.
  const std::wstring start = mainWindow.settingsPage ? GetControlText(IDC_FOLDER_EDIT) : launcherSettings.root;
  std::wstring folder;
  {
    // The picker runs its own modal loop, in which the poll timer goes on: no prompt may open
    // over it, nor re-enable the main window under it when closed.
    ModalUiScope picker;
    folder = BrowseForClientFolder(mainWindow.hwnd, start);
  }
  // An empty result means the picker was cancelled, or the folder canonicalised to nothing.
  if (folder.empty()) return;
  folder = CanonicalClientRoot(folder);
  if (folder.empty()) return;
  // On the page the folder only fills the edit and reloads the values, and nothing is stored until
  // Save. Off the page it is stored at once, together with the client's language when that can be
  // read.
  if (mainWindow.settingsPage) {
    SetControlText(IDC_FOLDER_EDIT, folder);
    LoadSettingsPage(folder);
    return;
  }
  launcherSettings.root = folder;
  std::wstring language, error;
  if (ReadClientLanguage(folder, language, error)) launcherSettings.gameLanguage = language;
  StoreLauncherSettings();
  ApplyUiLanguage();
}

bool HandleSettingsCommand(int id) {
  switch (id) {
    case IDC_OPEN_FOLDER: OpenGameFolder(); return true;
    case IDC_VSYNC:
      mainWindow.video.verticalSync = !mainWindow.video.verticalSync;
      ShowVsync();
      return true;
    case IDC_SAVE:
      // In install-destination mode the save button installs into the typed folder instead of
      // saving.
      if (mainWindow.installDestinationMode) InstallIntoChosenFolder();
      else SaveSettingsPage();
      return true;
    case IDC_SETTINGS_CANCEL:
      LeaveSettingsPage();
      ApplyUiLanguage();
      return true;
    case IDC_ARCH_X86:
    case IDC_ARCH_X64: ChooseArchitecture(id); return true;
    case IDC_GAME_LANG_PT:
    case IDC_GAME_LANG_EN:
    case IDC_GAME_LANG_ES: ChooseGameLanguage(id); return true;
    case IDC_MUSIC_TOGGLE:
      mainWindow.audio.enableMusic = !mainWindow.audio.enableMusic;
      ShowMusicToggle();
      return true;
    case IDC_SOUND_TOGGLE:
      mainWindow.audio.enableSound = !mainWindow.audio.enableSound;
      ShowSoundToggle();
      return true;
    default: return false;
  }
}

// All three trackbars are read on any scroll. Only the band of the volume labels is invalidated,
// so the rest of the window is not repainted.
void HandleVolumeScroll() {
  if (!mainWindow.settingsPage || workerRun.running) return;
  mainWindow.audio.music = TrackbarPosition(IDC_MUSIC_VOLUME);
  mainWindow.audio.sound = TrackbarPosition(IDC_SOUND_VOLUME);
  mainWindow.audio.envSound = TrackbarPosition(IDC_AMBIENT_VOLUME);
  const RECT band = VolumeLabelBand(mainWindow.clientWidth, mainWindow.dpiScale);
  InvalidateRect(mainWindow.hwnd, &band, FALSE);
}

}  // namespace lumvik::launcher
