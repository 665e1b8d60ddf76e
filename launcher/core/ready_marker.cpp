#include "launcher/core/ready_marker.h"

#include <windows.h>

#include <string>

#include "common/build_settings.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/self_update_output.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/window_services.h"

namespace lumvik::launcher {
namespace {

constexpr int kMainActionButton = 106;

// A launcher without these could not check, update or rescue anything after the commit.
bool CompanionProgramsPresent() {
  for (const wchar_t* name : {L"LumvikGRUpdateWorker.exe", L"LumvikPckTool.exe",
                              L"LumvikGRSelfUpdate.exe", L"LumvikGRLauncherRecovery.exe"}) {
    std::wstring path = launcherPaths.launcherDir + L"\\" + name;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  }
  return true;
}

}  // namespace

void WriteReadyMarker() {
  const std::wstring& token = startup.selfUpdateToken;
  if (token.empty() || !startup.settingsLoaded) return;
  // A launcher that could not show its window properly must not be confirmed.
  if (!Window().EmbeddedImagesReady() || !Window().HasControl(kMainActionButton)) return;
  if (!CompanionProgramsPresent()) return;
  std::wstring path = launcherPaths.launcherDir + L"\\.lumvik-launcher-update\\ready-" + token;
  HANDLE file = file_ops::CreateForWriting(path, GENERIC_WRITE, 0, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string bytes = ReadyMarkerBytes(build::kLauncherVersion, GetCurrentProcessId(), token);
  if (file_ops::WriteAll(file, bytes.data(), bytes.size())) file_ops::Flush(file);
  CloseHandle(file);
}

}  // namespace lumvik::launcher
