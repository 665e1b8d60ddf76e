// What the launcher core asks of the window. The core declares this interface and calls it
// through the free functions below; launcher/window implements it and installs its object at
// start-up, tests install a double. So the core links and is tested without a window, and the
// window library depends on the core, never the other way round.
#pragma once

#include <string>

namespace lumvik::launcher {

class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // The warning box with the caption of text key "operationError".
  virtual void ShowOperationError(const std::wstring& message) = 0;
  virtual void LayoutControls() = 0;
  virtual void InvalidateStatusAreas() = 0;
  virtual void UpdateMainActionText() = 0;
};

// Installs the window's services (null: none, every call below then does nothing). Not owned.
void SetWindowServices(WindowServices* services);
WindowServices* CurrentWindowServices();

void ShowOperationError(const std::wstring& message);
void LayoutControls();
void InvalidateStatusAreas();
void UpdateMainActionText();

}  // namespace lumvik::launcher
