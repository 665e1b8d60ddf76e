// What the launcher core asks of the window. The core declares this interface and calls it
// through the free functions below; launcher/window implements it and installs its object at
// start-up, tests install a double. So the core links and is tested without a window, and the
// window library depends on the core, never the other way round.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace lumvik::launcher {

struct LauncherUpdateDialogTexts;

class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // The warning box with the caption of text key "operationError".
  virtual void ShowOperationError(const std::wstring& message) = 0;
  virtual void LayoutControls() = 0;
  virtual void InvalidateStatusAreas() = 0;
  virtual void UpdateMainActionText() = 0;

  // Below: what the runs, the check and the update prompt ask of the window. The defaults are
  // what a launcher without a window gets.
  // The text of a text-table key in the interface language (the key itself without a row).
  virtual std::wstring Text(std::wstring_view key) { return std::wstring(key); }
  // The main window, to which the reader threads and the check post their messages.
  virtual HWND MainWindowHandle() { return nullptr; }
  // The footer status text (MainWindowState.statusText).
  virtual void SetStatusText(const std::wstring& text) { (void)text; }
  // Each changes the control only when its text, enabled state or visibility differs.
  virtual void SetControlText(int id, const std::wstring& text) { (void)id, (void)text; }
  virtual void EnableControl(int id, bool enabled) { (void)id, (void)enabled; }
  virtual void ShowControl(int id, bool shown) { (void)id, (void)shown; }
  // A valid client of either architecture in the chosen game folder.
  virtual bool HasAnyClient() { return false; }
  virtual bool IsSettingsPageShown() { return false; }
  // Back to the home page: clears the settings page and the install-destination mode.
  virtual void LeaveSettingsPage() {}
  virtual void OpenSettingsPage() {}
  virtual void ApplyUiLanguage() {}
  // Modal UI of the launcher is open (a dialog, the folder picker, a message box).
  virtual bool IsModalOpen() { return false; }
  // One more modal UI opens, or one closes again (nested ones count each); see ModalScope.
  virtual void BeginModal() {}
  virtual void EndModal() {}
  // The modal game-update dialog; returns 1001 (yes) or 1002 (no).
  virtual int RunGameUpdateDialog(bool beforePlay) { (void)beforePlay; return 1002; }
  // The timer that ends a worker run by force 10 s after the window was closed during it.
  virtual void KillCloseTimer() {}
  virtual void DestroyMainWindow() {}

  // Below: what the launcher's own update asks of the window.
  // The modal update dialog with these texts; returns 1001 (yes) or 1002 (no).
  virtual int RunLauncherUpdateDialog(const LauncherUpdateDialogTexts& texts) {
    (void)texts;
    return 1002;
  }
  // Closes the main window as a user close would (WM_CLOSE posted), so the process ends.
  virtual void CloseMainWindow() {
    if (HWND hwnd = MainWindowHandle()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }
  // Repaints the launcher-download strip above the footer.
  virtual void InvalidateProgressStrip() {}
  // The three embedded images exist and none reports a GDI+ error (asking clears it).
  virtual bool EmbeddedImagesReady() { return false; }
  // The main window has a child control with this id.
  virtual bool HasControl(int id) { (void)id; return false; }

  // Below: the boxes and pickers that the core's decisions call for; the core words them, the
  // window shows them.
  // A warning box that belongs to no window; returns when the player closed it.
  virtual void ShowWarningBox(const std::wstring& caption, const std::wstring& message) {
    (void)caption, (void)message;
  }
  // The system's folder picker over owner, opening at initialFolder when that is not empty: the
  // picked folder's path as the picker gives it, or empty when cancelled or when no picker opens.
  virtual std::wstring PickFolder(HWND owner, const std::wstring& initialFolder) {
    (void)owner, (void)initialFolder;
    return {};
  }
};

// The installed services, or an object with the defaults above when none is installed.
WindowServices& Window();

// Installs the window's services (null: none, every call below then does nothing). Not owned.
void SetWindowServices(WindowServices* services);
WindowServices* CurrentWindowServices();

// Marks a modal UI of the core (the update prompts) as open while it lives.
class ModalScope {
 public:
  ModalScope() { Window().BeginModal(); }
  ~ModalScope() { Window().EndModal(); }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

void ShowOperationError(const std::wstring& message);
void LayoutControls();
void InvalidateStatusAreas();
void UpdateMainActionText();

}  // namespace lumvik::launcher
