// Test double of the window: records what the core asked of it.
#pragma once

#include <string>
#include <vector>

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

  std::vector<std::wstring> errors;
  int layouts = 0;
  int invalidations = 0;
  int mainActionUpdates = 0;
};

}  // namespace lumvik::launcher::testing
