#include "launcher/core/window_services.h"

namespace lumvik::launcher {
namespace {

WindowServices* installed = nullptr;

}  // namespace

void SetWindowServices(WindowServices* services) { installed = services; }
WindowServices* CurrentWindowServices() { return installed; }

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
