// Test double of the window: records what the core asked of it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/self_update_texts.h"
#include "launcher/core/window_services.h"

namespace lumvik::launcher::testing {

class RecordingWindowServices : public WindowServices {
 public:
  RecordingWindowServices() { SetWindowServices(this); }
  ~RecordingWindowServices() override { SetWindowServices(nullptr); }
  RecordingWindowServices(const RecordingWindowServices&) = delete;
  RecordingWindowServices& operator=(const RecordingWindowServices&) = delete;

  void ShowOperationError(const std::wstring& message) override { errors.push_back(message); }
  void LayoutControls() override { ++layouts; }
  void InvalidateStatusAreas() override { ++invalidations; }
  void UpdateMainActionText() override { ++mainActionUpdates; }

  std::wstring Text(std::wstring_view key) override {
    auto it = texts.find(std::wstring(key));
    return it != texts.end() ? it->second : std::wstring(key);
  }
  HWND MainWindowHandle() override { return hwnd; }
  void SetStatusText(const std::wstring& text) override { statusText = text; }
  void SetControlText(int id, const std::wstring& text) override { controlTexts[id] = text; }
  void EnableControl(int id, bool enabled) override { controlEnabled[id] = enabled; }
  void ShowControl(int id, bool shown) override { controlShown[id] = shown; }
  bool HasAnyClient() override { return anyClient; }
  bool IsSettingsPageShown() override { return settingsPage; }
  void LeaveSettingsPage() override { settingsPage = false; }
  void OpenSettingsPage() override {
    settingsPage = true;
    ++settingsPageOpened;
  }
  void ApplyUiLanguage() override { ++languageApplied; }
  bool IsModalOpen() override { return modalOpen || modalDepth > 0; }
  void BeginModal() override { ++modalDepth; }
  void EndModal() override { --modalDepth; }
  int RunGameUpdateDialog(bool beforePlay) override {
    dialogs.push_back(beforePlay);
    modalWhileDialog = modalDepth > 0;
    return dialogAnswer;
  }
  void KillCloseTimer() override { ++closeTimerKills; }
  void DestroyMainWindow() override { ++windowDestroyed; }
  int RunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts) override {
    launcherDialogs.push_back(texts);
    modalWhileDialog = modalDepth > 0;
    return launcherDialogAnswer;
  }
  void CloseMainWindow() override { ++closeRequests; }
  void InvalidateProgressStrip() override { ++stripInvalidations; }
  bool EmbeddedImagesReady() override { return imagesReady; }
  bool HasControl(int id) override { return controls.count(id) != 0; }
  void ShowWarningBox(const std::wstring& caption, const std::wstring& message) override {
    warningBoxes.push_back({caption, message});
  }
  std::wstring PickFolder(HWND owner, const std::wstring& initialFolder) override {
    pickers.push_back({owner, initialFolder});
    return pickedFolder;
  }

  std::vector<std::wstring> errors;
  int layouts = 0;
  int invalidations = 0;
  int mainActionUpdates = 0;
  std::map<std::wstring, std::wstring> texts;  // keys without an entry show as themselves
  HWND hwnd = nullptr;
  std::wstring statusText;
  std::map<int, std::wstring> controlTexts;
  std::map<int, bool> controlEnabled;
  std::map<int, bool> controlShown;
  bool anyClient = false;
  bool settingsPage = false;
  int settingsPageOpened = 0;
  int languageApplied = 0;
  bool modalOpen = false;  // another modal UI of the launcher is open
  int modalDepth = 0;      // modal UI that the core opened and has not closed yet
  bool modalWhileDialog = false;  // the last dialog ran marked as modal
  std::vector<bool> dialogs;  // the before-play flag of each game-update dialog shown
  int dialogAnswer = 1002;
  int closeTimerKills = 0;
  int windowDestroyed = 0;
  std::vector<LauncherUpdateDialogTexts> launcherDialogs;  // each launcher-update dialog shown
  int launcherDialogAnswer = 1002;
  int closeRequests = 0;
  int stripInvalidations = 0;
  bool imagesReady = true;
  std::set<int> controls{106};  // the main action button exists
  std::vector<std::pair<std::wstring, std::wstring>> warningBoxes;  // caption and message of each
  std::vector<std::pair<HWND, std::wstring>> pickers;  // owner and initial folder of each picker
  std::wstring pickedFolder;  // the picker's answer; empty: cancelled
};

}  // namespace lumvik::launcher::testing
