// Interim answers until the client-folder checks are merged: no client runs, none is installed.
#include "launcher/core/client_queries.h"

namespace lumvik::launcher {

bool IsClientRunning(const std::wstring&, std::wstring& error) {
  error.clear();
  return false;
}

bool ValidateInstallation(const LauncherSettings&, std::wstring& error) {
  error.clear();
  return false;
}

}  // namespace lumvik::launcher
