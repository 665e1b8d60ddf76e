/*
 * Keeps the one installed window-services pointer and routes the core's window calls to it.
 */
#include "launcher/core/window_services.h"

namespace lumvik::launcher {
namespace {

// Not owned; null means no window is installed.
WindowServices* installed = nullptr;

class NoWindow : public WindowServices {
 public:
  void ShowOperationError(const std::wstring&) override {}
  void LayoutControls() override {}
  void InvalidateStatusAreas() override {}
  void UpdateMainActionText() override {}
};

}  // namespace

void SetWindowServices(WindowServices* services) { installed = services; }
WindowServices* CurrentWindowServices() { return installed; }

WindowServices& Window() {
  // Window() never returns null. Without an installed object it hands out this one, whose four
  // overrides do nothing and whose other members keep the interface defaults.
  static NoWindow none;
  return installed != nullptr ? *installed : none;
}

void ShowOperationError(const std::wstring& message) {
  if (installed != nullptr) installed->ShowOperationError(message);
}
void LayoutControls() {
  if (installed != nullptr) installed->LayoutControls();
}
void InvalidateStatusAreas() {
  if (installed != nullptr) installed->InvalidateStatusAreas();
}
void UpdateMainActionText() {
  if (installed != nullptr) installed->UpdateMainActionText();
}

}  // namespace lumvik::launcher
